#include "platform/dialog_builder.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcscreen.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/mstream.h>
#include <wx/settings.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/frame.h>
#include <wx/valtext.h>

#include <cstdlib>

#include "platform/text.h"

namespace platform {
namespace {

// Base units of the original dialog font: pixels per 4 horizontal and per 8
// vertical dialog units.
constexpr int kBaseX = 6;
constexpr int kBaseY = 13;

wxSize BaseUnitsOf(const wxFont& font) {
  // The measure wx itself uses for dialog units.
  wxScreenDC dc;
  dc.SetFont(font);
  const wxSize extent = dc.GetTextExtent("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  return wxSize((extent.x / 26 + 1) / 2, dc.GetCharHeight());
}

wxFont PickDialogFont() {
  std::vector<wxFont> candidates;
  // A narrow face keeps the texts inside the original's tight rectangles.
  candidates.emplace_back(wxFontInfo(8).FaceName("DejaVu Sans Condensed"));
  const wxFont system = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  for (double points = 7.0; points <= 9.0; points += 0.5) {
    wxFont font = system;
    font.SetFractionalPointSize(points);
    candidates.push_back(font);
  }
  wxFont best = system;
  int bestScore = -1;
  for (const wxFont& font : candidates) {
    if (!font.IsOk()) continue;
    const wxSize base = BaseUnitsOf(font);
    const int score = 2 * std::abs(base.x - kBaseX) + std::abs(base.y - kBaseY);
    if (bestScore < 0 || score < bestScore) {
      best = font;
      bestScore = score;
    }
  }
  return best;
}

wxWindow* CreateControl(wxDialog& dlg, const res::Control& c) {
  const int id = c.id == res::NoId ? wxID_ANY : c.id;
  const wxPoint pos = dlg.ConvertDialogToPixels(wxPoint(c.x, c.y));
  const wxSize size = dlg.ConvertDialogToPixels(wxSize(c.w, c.h));
  const wxString text = ToWx(c.text);
  const long border = (c.style & res::kBorder) ? wxBORDER_THEME : wxBORDER_NONE;

  switch (c.kind) {
    case res::Kind::ListView: {
      long style = wxLC_REPORT | border;
      if (c.style & res::kSingleSelection) style |= wxLC_SINGLE_SEL;
      return new wxListView(&dlg, id, pos, size, style);
    }
    case res::Kind::Edit: {
      long style = border;
      if (c.style & res::kReadOnly) style |= wxTE_READONLY;
      auto* edit = new wxTextCtrl(&dlg, id, text, pos, size, style);
      if (c.style & res::kDigitsOnly) edit->SetValidator(wxTextValidator(wxFILTER_DIGITS));
      return edit;
    }
    case res::Kind::Button: {
      auto* button = new wxButton(&dlg, id, text, pos, size);
      if (c.style & res::kDefaultButton) button->SetDefault();
      return button;
    }
    case res::Kind::CheckBox:
      return new wxCheckBox(&dlg, id, text, pos, size);
    case res::Kind::GroupBox:
      return new wxStaticBox(&dlg, id, text, pos, size);
    case res::Kind::Label: {
      long style = wxST_NO_AUTORESIZE;
      if (c.style & res::kAlignRight) {
        style |= wxALIGN_RIGHT;
      } else if (c.style & res::kAlignCenter) {
        style |= wxALIGN_CENTRE_HORIZONTAL;
      } else {
        style |= wxALIGN_LEFT;
      }
      return new wxStaticText(&dlg, id, text, pos, size, style);
    }
    case res::Kind::Picture:
      // wx centres the picture in the control's rectangle.
      return new wxStaticBitmap(&dlg, id, LoadPictureBitmap(c.picture), pos, size);
  }
  return nullptr;
}

wxImage DecodePng(const res::PictureImage& image) {
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  wxMemoryInputStream stream(image.png, image.size);
  return wxImage(stream, wxBITMAP_TYPE_PNG);
}

}  // namespace

wxFont DialogFont() {
  static const wxFont font = PickDialogFont();
  return font;
}

long DialogWindowStyle(unsigned dialogStyle) {
  long style = 0;
  if (dialogStyle & res::kCaption) {
    style |= wxCAPTION;
  } else {
    style |= wxBORDER_NONE;
  }
  if (dialogStyle & res::kSysMenu) style |= wxSYSTEM_MENU | wxCLOSE_BOX;
  if (dialogStyle & res::kToolWindow) style |= wxFRAME_TOOL_WINDOW;
  if (dialogStyle & res::kTopMost) style |= wxSTAY_ON_TOP;
  // A taskbar window stands alone instead of hanging off the application's top window.
  if (dialogStyle & res::kAppWindow) style |= wxDIALOG_NO_PARENT;
  return style;
}

std::vector<wxWindow*> BuildDialog(wxDialog& dlg, wxWindow* parent, const res::Dialog& table) {
  dlg.Create(parent, wxID_ANY, ToWx(table.caption), wxDefaultPosition, wxDefaultSize,
             DialogWindowStyle(table.style));
  dlg.SetFont(DialogFont());

  std::vector<wxWindow*> controls;
  controls.reserve(table.controlCount);
  for (const res::Control& c : table) {
    wxWindow* control = CreateControl(dlg, c);
    if (c.style & res::kHidden) control->Hide();
    controls.push_back(control);
  }
  dlg.SetClientSize(dlg.ConvertDialogToPixels(wxSize(table.w, table.h)));
  if (table.style & res::kCentered) dlg.CentreOnScreen();
  return controls;
}

wxWindow* FirstControlWithoutId(const res::Dialog& table, const std::vector<wxWindow*>& controls) {
  for (std::size_t i = 0; i < table.controlCount && i < controls.size(); ++i) {
    if (table.controls[i].id == res::NoId) return controls[i];
  }
  return nullptr;
}

wxIconBundle LoadIconBundle(int pictureId) {
  wxIconBundle bundle;
  const res::Picture* picture = res::FindPicture(pictureId);
  if (picture == nullptr) return bundle;
  for (const res::PictureImage& image : *picture) {
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(DecodePng(image)));
    bundle.AddIcon(icon);
  }
  return bundle;
}

wxBitmap LoadPictureBitmap(int pictureId) {
  const res::Picture* picture = res::FindPicture(pictureId);
  if (picture == nullptr || picture->imageCount == 0) return wxBitmap();
  return wxBitmap(DecodePng(picture->images[0]));
}

wxMenu* LoadPopupMenu(int menuId) {
  const res::Menu* menu = res::FindMenu(menuId);
  if (menu == nullptr) return nullptr;
  auto* popup = new wxMenu;
  for (const res::MenuItem& item : *menu) popup->Append(item.id, ToWx(item.text));
  return popup;
}

}  // namespace platform
