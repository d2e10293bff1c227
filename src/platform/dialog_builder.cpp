#include "platform/dialog_builder.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/choice.h>
#include <wx/dcscreen.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/mstream.h>
#include <wx/settings.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "platform/text.h"
#include "platform/translations.h"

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

// The tables' rectangles fit the English texts. A translation that runs
// longer leaves GTK less room than a check or radio button needs, which it
// warns about: such a button grows to its text, as a label does. English
// keeps the table's rectangles.
wxWindow* GrowToTranslation(wxWindow* control, const res::Control& c, const wxSize& size) {
  if (control->GetLabel() == wxString::FromUTF8(c.text)) return control;
  // Measured from the text, not asked of GTK: its own measure of a radio
  // button in these small rectangles warns too. The indicator with its margin
  // takes about 20 pixels.
  constexpr int kIndicatorRoom = 24;
  const int need = control->GetTextExtent(control->GetLabel()).x + kIndicatorRoom;
  if (need > size.x) control->SetSize(need, size.y);
  return control;
}

wxWindow* CreateControl(wxDialog& dlg, const res::Control& c, const ListViewMaker& makeListView) {
  const int id = c.id == res::NoId ? wxID_ANY : c.id;
  const wxPoint pos = dlg.ConvertDialogToPixels(wxPoint(c.x, c.y));
  const wxSize size = dlg.ConvertDialogToPixels(wxSize(c.w, c.h));
  // Every table text reaches its window here, so here it meets the catalogue.
  const wxString text = Translated(c.text);
  const long border = (c.style & res::kBorder) ? wxBORDER_THEME : wxBORDER_NONE;

  switch (c.kind) {
    case res::Kind::ListView: {
      long style = wxLC_REPORT | border;
      if (c.style & res::kSingleSelection) style |= wxLC_SINGLE_SEL;
      if (makeListView) return makeListView(&dlg, id, pos, size, style);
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
      return GrowToTranslation(new wxCheckBox(&dlg, id, text, pos, size), c, size);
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
      // Our font runs a little wider than the original on some texts: a label
      // that would clip grows to the side its alignment leaves free.
      wxPoint at = pos;
      wxSize room = size;
      const int need = dlg.GetTextExtent(text).x;
      if (need > room.x) {
        const int extra = need - room.x;
        if (c.style & res::kAlignRight) {
          at.x -= extra;
        } else if (c.style & res::kAlignCenter) {
          at.x -= extra / 2;
        }
        room.x = need;
      }
      return new wxStaticText(&dlg, id, text, at, room, style);
    }
    case res::Kind::Choice:
      return new wxChoice(&dlg, id, pos, size);
    case res::Kind::RadioButton:
      return GrowToTranslation(
          new wxRadioButton(&dlg, id, text, pos, size, (c.style & res::kGroupStart) ? wxRB_GROUP : 0), c, size);
    case res::Kind::Picture:
      // wx centres the picture in the control's rectangle.
      return new wxStaticBitmap(&dlg, id, LoadPictureBitmap(c.picture), pos, size);
  }
  return nullptr;
}

// GTK's theme pads buttons and entries far beyond what the templates' small
// rectangles allow, which clips their texts. A style sheet for our dialogs
// alone takes the padding back. wx brings no GTK headers, so the few GTK
// calls are looked up in the already loaded toolkit; without them the
// dialogs keep the theme's look.
constexpr const char* kDialogWidgetName = "tarnwick-dialog";
constexpr const char* kCompactStyle =
    "#tarnwick-dialog button { padding: 0px 1px; min-height: 0px; min-width: 0px; }\n"
    "#tarnwick-dialog entry { padding: 0px 3px; min-height: 0px; }\n"
    "#tarnwick-dialog checkbutton { padding: 0px; min-height: 0px; }\n"
    "#tarnwick-dialog checkbutton check { min-width: 12px; min-height: 12px; margin: 0px 4px 0px 0px; }\n";

template <typename Fn>
Fn GtkFunction(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

bool InstallCompactStyle() {
  using NewProvider = void* (*)();
  using LoadData = int (*)(void*, const char*, long, void**);
  using DefaultScreen = void* (*)();
  using AddProvider = void (*)(void*, void*, unsigned);
  const auto newProvider = GtkFunction<NewProvider>("gtk_css_provider_new");
  const auto loadData = GtkFunction<LoadData>("gtk_css_provider_load_from_data");
  const auto defaultScreen = GtkFunction<DefaultScreen>("gdk_screen_get_default");
  const auto addProvider = GtkFunction<AddProvider>("gtk_style_context_add_provider_for_screen");
  if (!newProvider || !loadData || !defaultScreen || !addProvider) return false;
  void* screen = defaultScreen();
  if (screen == nullptr) return false;
  void* provider = newProvider();
  if (provider == nullptr || !loadData(provider, kCompactStyle, -1, nullptr)) return false;
  constexpr unsigned kPriorityApplication = 600;  // GTK_STYLE_PROVIDER_PRIORITY_APPLICATION
  addProvider(screen, provider, kPriorityApplication);
  return true;  // the screen keeps the provider for the rest of the run
}

void UseCompactStyle(wxDialog& dlg) {
  static const bool installed = InstallCompactStyle();
  using SetName = void (*)(void*, const char*);
  const auto setName = GtkFunction<SetName>("gtk_widget_set_name");
  if (installed && setName && dlg.GetHandle()) setName(dlg.GetHandle(), kDialogWidgetName);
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
  if (dialogStyle & res::kResizable) style |= wxRESIZE_BORDER | wxMAXIMIZE_BOX;
  return style;
}

std::vector<wxWindow*> BuildDialog(wxDialog& dlg, wxWindow* parent, const res::Dialog& table,
                                   const ListViewMaker& makeListView) {
  dlg.Create(parent, wxID_ANY, Translated(table.caption), wxDefaultPosition, wxDefaultSize,
             DialogWindowStyle(table.style));
  dlg.SetFont(DialogFont());
  UseCompactStyle(dlg);

  std::vector<wxWindow*> controls;
  controls.reserve(table.controlCount);
  for (const res::Control& c : table) {
    wxWindow* control = CreateControl(dlg, c, makeListView);
    if (c.style & res::kHidden) control->Hide();
    controls.push_back(control);
  }
  dlg.SetClientSize(dlg.ConvertDialogToPixels(wxSize(table.w, table.h)));
  if (table.style & res::kCentered) dlg.CentreOnScreen();
  return controls;
}

wxRect AnchoredRect(const wxRect& original, const wxSize& from, const wxSize& to, unsigned anchors) {
  const int dx = to.x - from.x;
  const int dy = to.y - from.y;
  wxRect rect = original;
  if (anchors & res::kStretchWidth) {
    rect.width = std::max(0, rect.width + dx);
  } else if (anchors & res::kAnchorRight) {
    rect.x += dx;
  }
  if (anchors & res::kStretchHeight) {
    rect.height = std::max(0, rect.height + dy);
  } else if (anchors & res::kAnchorBottom) {
    rect.y += dy;
  }
  return rect;
}

void MakeResizable(wxDialog& dlg, const res::Dialog& table, const std::vector<wxWindow*>& controls,
                   std::function<void()> afterLayout) {
  struct Placed {
    wxWindow* control;
    wxRect rect;
    unsigned anchors;
  };
  auto placed = std::make_shared<std::vector<Placed>>();
  for (std::size_t i = 0; i < table.controlCount && i < controls.size(); ++i) {
    placed->push_back({controls[i], controls[i]->GetRect(), table.controls[i].anchors});
  }
  const wxSize built = dlg.GetClientSize();
  dlg.SetMinClientSize(built);
  dlg.Bind(wxEVT_SIZE, [&dlg, placed, built, afterLayout = std::move(afterLayout)](wxSizeEvent& event) {
    const wxSize now = dlg.GetClientSize();
    for (const Placed& p : *placed) {
      if (p.anchors != res::kAnchorLeftTop) p.control->SetSize(AnchoredRect(p.rect, built, now, p.anchors));
    }
    if (afterLayout) afterLayout();
    dlg.Refresh();
    event.Skip();
  });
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
  for (const res::MenuItem& item : *menu) popup->Append(WxCommandId(item.id), Translated(item.text));
  return popup;
}

}  // namespace platform
