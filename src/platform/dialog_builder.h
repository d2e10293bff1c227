// Builds windows, menus and pictures from the tables in src/res.
#pragma once

#include <wx/bitmap.h>
#include <wx/font.h>
#include <wx/gdicmn.h>
#include <wx/iconbndl.h>

#include <functional>
#include <vector>

#include "res/resources.h"

class wxDialog;
class wxListView;
class wxMenu;
class wxWindow;

namespace platform {

// The font every dialog is laid out in, picked so that a dialog unit comes out
// as with the templates' "MS Shell Dlg" 8 (6 x 13 pixels per 4 x 8 units).
wxFont DialogFont();

// The wx window style for a dialog's style flags.
long DialogWindowStyle(unsigned dialogStyle);

// Makes a list view of the window's own class (a virtual list, say) in place
// of a plain wxListView, or a window at the list's place that holds it.
using ListViewMaker =
    std::function<wxWindow*(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size, long style)>;

// Creates the not yet created dlg from its table: caption and style, the
// controls with their ids at their dialog-unit rectangles, and the client size.
// Returns the controls in table order (which is also the tab order).
std::vector<wxWindow*> BuildDialog(wxDialog& dlg, wxWindow* parent, const res::Dialog& table,
                                   const ListViewMaker& makeListView = {});

// Where a control of a resizable window goes when the window's client area
// changes from `from` to `to`: it keeps its distances to the edges its
// anchors name (res::Anchor) and grows where it is held to both.
wxRect AnchoredRect(const wxRect& original, const wxSize& from, const wxSize& to, unsigned anchors);

// Lays out a dialog built with res::kResizable whenever its size changes:
// each control placed by its anchors, never smaller than it was built;
// afterLayout runs then.
void MakeResizable(wxDialog& dlg, const res::Dialog& table, const std::vector<wxWindow*>& controls,
                   std::function<void()> afterLayout = {});

// The control built from the first row of the table that has no id (-1).
wxWindow* FirstControlWithoutId(const res::Dialog& table, const std::vector<wxWindow*>& controls);

// All sizes of an icon resource; empty when there is none.
wxIconBundle LoadIconBundle(int pictureId);
// The first image of a picture resource; not IsOk() when there is none.
wxBitmap LoadPictureBitmap(int pictureId);

// wx takes menu ids below 0x7FFF only, and the resource's commands lie above
// it: a menu built here carries WxCommandId(command) for each of its commands.
constexpr int WxCommandId(int resourceCommand) { return resourceCommand - 0x8000 + 0x7000; }
constexpr int ResourceCommandId(int wxCommand) { return wxCommand - 0x7000 + 0x8000; }

// The pop-up of a menu resource; the caller owns it. nullptr when there is none.
wxMenu* LoadPopupMenu(int menuId);

}  // namespace platform
