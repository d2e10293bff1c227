/*
 * Holds the program's windows, menu, pictures and strings as constant tables and looks them up by
 * id. The constexpr helpers C and Anchored build each window's controls in creation and tab order,
 * and kDialogs collects those tables with their counts. The menu, pictures and strings have tables
 * of their own. FindDialog, FindMenu, FindPicture and LoadString each scan one table through
 * FindById. ForEachText walks the dialog, menu and string tables, but not the pictures, to feed
 * the translation catalogue.
 */
#include "res/resources.h"

#include <iterator>

namespace res {
namespace {

// Fills a Control in field order. style and picture default to 0, and anchors keeps its member
// default, kAnchorLeftTop, so a plain C(...) entry stays where it is when its window is resized.
constexpr Control C(int id, Kind kind, const char* text, int x, int y, int w, int h,
                    unsigned style = 0, int picture = 0) {
  return Control{id, kind, text, x, y, w, h, style, picture};
}

// Returns a changed copy, so a table entry can be written as C(...) wrapped in Anchored inside a
// constant initializer. Anchors matter only in windows whose Dialog style has kResizable: here the
// main and server information windows.
constexpr Control Anchored(Control c, unsigned anchors) {
  c.anchors = anchors;
  return c;
}

// Every edit box gets a border, a tab stop and sideways scrolling. Read-only and digits-only edits
// add their flag on top of kEdit.
constexpr unsigned kEdit = kBorder | kTabStop | kAutoHScroll;
// Buttons carry only a tab stop. Extra flags such as kHidden or kDefaultButton are ORed in per
// entry.
constexpr unsigned kButton = kTabStop;

// Main window.
const Control kMainControls[] = {
    Anchored(C(mainwnd::ServerList, Kind::ListView, "", 0, 72, 329, 154, kBorder | kTabStop),
             kStretchWidth | kStretchHeight),
    Anchored(C(NoId, Kind::Label, "Total Servers: 0", 0, 227, 80, 8), kAnchorBottom),
    Anchored(C(mainwnd::VersionLabel, Kind::Label, "Current Version", 92, 228, 82, 8, kAlignRight), kAnchorBottom),
    Anchored(C(mainwnd::StatusLine, Kind::Label, "Status:", 190, 228, 140, 8, kAlignRight),
             kAnchorRight | kAnchorBottom),
    Anchored(C(mainwnd::Options, Kind::Button, "Options", 284, 0, 46, 13, kButton), kAnchorRight),
    C(mainwnd::RefreshList, Kind::Button, "Refresh List", 104, 45, 43, 15, kButton),
    C(mainwnd::GetNewList, Kind::Button, "Get new list", 10, 46, 45, 14, kButton),
    // The lists to pick from, under the add box.
    C(mainwnd::SourceInternet, Kind::RadioButton, "Internet", 4, 34, 46, 10, kTabStop | kGroupStart),
    C(mainwnd::SourceFavourites, Kind::RadioButton, "Favourites", 52, 34, 52, 10, kTabStop),
    C(mainwnd::SourceHistory, Kind::RadioButton, "History", 106, 34, 40, 10, kTabStop),
    C(mainwnd::SourceLan, Kind::RadioButton, "LAN", 148, 34, 30, 10, kTabStop),
    // Between the list buttons: ends their queries.
    C(mainwnd::Stop, Kind::Button, "Stop", 58, 46, 43, 14, kButton),
    C(NoId, Kind::Label, "Address:", 5, 15, 27, 8),
    C(mainwnd::Address, Kind::Edit, "", 36, 12, 116, 12, kEdit),
    C(mainwnd::Add, Kind::Button, "Add", 156, 11, 18, 14, kButton),
    Anchored(C(mainwnd::Update, Kind::Button, "Update", 283, 21, 47, 14, kButton | kHidden), kAnchorRight),
    C(NoId, Kind::GroupBox, "Add Server", 1, 1, 202, 31),
    C(mainwnd::Help, Kind::Button, "?", 179, 11, 21, 14, kButton),
    // The filter bar: beside the add box under "Options", and after the list buttons.
    Anchored(C(NoId, Kind::Label, "Filter:", 207, 16, 22, 8), kAnchorRight),
    Anchored(C(mainwnd::FilterText, Kind::Edit, "", 231, 14, 98, 12, kEdit), kAnchorRight),
    Anchored(C(NoId, Kind::Label, "Max ping:", 207, 32, 31, 8), kAnchorRight),
    Anchored(C(mainwnd::MaxPing, Kind::Edit, "", 239, 30, 30, 12, kEdit | kDigitsOnly), kAnchorRight),
    Anchored(C(NoId, Kind::Label, "Country:", 272, 32, 28, 8), kAnchorRight),
    Anchored(C(mainwnd::CountryFilter, Kind::Edit, "", 301, 30, 28, 12, kEdit), kAnchorRight),
    C(mainwnd::FavouritesOnly, Kind::CheckBox, "Favourites only", 254, 48, 70, 10, kTabStop | kAutoCheck),
    C(mainwnd::HideEmpty, Kind::CheckBox, "Hide empty", 150, 48, 52, 10, kTabStop | kAutoCheck),
    C(mainwnd::HideFull, Kind::CheckBox, "Hide full", 205, 48, 46, 10, kTabStop | kAutoCheck),
    C(mainwnd::HidePassworded, Kind::CheckBox, "Hide passworded", 150, 60, 68, 10, kTabStop | kAutoCheck),
    C(mainwnd::HideBotsOnly, Kind::CheckBox, "Hide bots-only", 220, 60, 62, 10, kTabStop | kAutoCheck),
    C(mainwnd::VacOnly, Kind::CheckBox, "VAC only", 284, 60, 45, 10, kTabStop | kAutoCheck),
};

// Options window.
const Control kOptionsControls[] = {
    C(NoId, Kind::GroupBox, "Half-Life 2 Options", 2, 0, 233, 110),
    C(options::CommandLine, Kind::Edit, "", 8, 58, 184, 12, kEdit),
    C(NoId, Kind::Label, "Command Line", 10, 48, 47, 8),
    C(NoId, Kind::Label, "Executable Location", 9, 16, 65, 8),
    C(options::GamePath, Kind::Edit, "", 7, 28, 180, 12, kEdit),
    C(options::Browse, Kind::Button, "...", 191, 27, 17, 12, kButton),
    C(NoId, Kind::Label, "Game", 10, 78, 22, 8),
    C(options::GameProfile, Kind::Choice, "", 36, 76, 156, 14, kTabStop),
    C(options::JoinThroughSteamUrl, Kind::CheckBox, "Join through the Steam URL", 10, 94, 120, 10,
      kTabStop | kAutoCheck),
    C(NoId, Kind::GroupBox, "Server List", 3, 114, 231, 94),
    C(options::GetListOnStartup, Kind::CheckBox, "Retrieve on startup", 7, 125, 79, 10,
      kTabStop | kAutoCheck),
    C(NoId, Kind::Label, "Queries per second:", 106, 126, 66, 8),
    C(options::QueriesPerSecond, Kind::Edit, "", 175, 124, 42, 12, kEdit | kDigitsOnly),
    // Under the queries per second, next in the tab order; the rows below moved down.
    C(NoId, Kind::Label, "Retries per server:", 106, 142, 66, 8),
    C(options::QueryRetries, Kind::Edit, "", 175, 140, 42, 12, kEdit | kDigitsOnly),
    C(NoId, Kind::GroupBox, "Server View", 3, 214, 230, 42),
    C(NoId, Kind::Label, "Update Interval(Seconds)", 7, 227, 84, 8),
    C(options::UpdateInterval, Kind::Edit, "", 7, 237, 41, 12, kEdit | kDigitsOnly),
    C(options::Ok, Kind::Button, "OK", 65, 259, 41, 15, kButton),
    C(options::Cancel, Kind::Button, "Cancel", 138, 259, 41, 15, kButton),
    C(NoId, Kind::Label, "Master Server:", 9, 156, 49, 8),
    C(options::MasterServer, Kind::Edit, "", 61, 155, 83, 12, kEdit),
    C(options::Default, Kind::Button, "Default", 153, 154, 38, 13, kButton),
    C(options::IntervalHelp, Kind::Button, "?", 51, 236, 13, 14, kButton),
    // Where "Get new list" asks, and the Steam master's address and filter.
    C(NoId, Kind::Label, "List from:", 9, 174, 34, 8),
    C(options::ListSource, Kind::Choice, "", 45, 171, 90, 14, kTabStop),
    C(NoId, Kind::Label, "Filter:", 141, 174, 20, 8),
    C(options::SteamFilter, Kind::Edit, "", 163, 172, 66, 12, kEdit),
    C(NoId, Kind::Label, "Steam master:", 9, 191, 48, 8),
    C(options::SteamMaster, Kind::Edit, "", 61, 189, 130, 12, kEdit),
};

// Server information window.
const Control kServerViewControls[] = {
    Anchored(C(serverview::Address, Kind::Edit, "", 33, 4, 162, 12, kEdit | kReadOnly), kStretchWidth),
    C(NoId, Kind::Label, "Address:", 1, 8, 30, 8, kAlignRight),
    Anchored(C(serverview::Name, Kind::Edit, "", 33, 19, 162, 12, kEdit | kReadOnly), kStretchWidth),
    C(NoId, Kind::Label, "Name:", 9, 23, 22, 8),
    Anchored(C(serverview::Game, Kind::Edit, "", 33, 36, 162, 12, kEdit | kReadOnly), kStretchWidth),
    C(NoId, Kind::Label, "Game:", 9, 39, 22, 8),
    Anchored(C(serverview::Map, Kind::Edit, "", 33, 54, 162, 12, kEdit | kReadOnly), kStretchWidth),
    C(NoId, Kind::Label, "Map:", 15, 56, 17, 8),
    Anchored(C(serverview::Players, Kind::Edit, "", 33, 70, 162, 12, kEdit | kReadOnly), kStretchWidth),
    C(NoId, Kind::Label, "Players:", 5, 72, 27, 8),
    Anchored(C(serverview::Type, Kind::Edit, "", 33, 86, 162, 12, kEdit | kReadOnly), kStretchWidth),
    C(NoId, Kind::Label, "Type:", 11, 87, 20, 8),
    Anchored(C(serverview::System, Kind::Edit, "", 33, 103, 162, 12, kEdit | kReadOnly), kStretchWidth),
    C(NoId, Kind::Label, "System:", 5, 105, 27, 8),
    Anchored(C(NoId, Kind::Label, "Ping: ", 200, 7, 19, 8), kAnchorRight),
    Anchored(C(serverview::Ping, Kind::Edit, "", 220, 5, 34, 12, kEdit | kReadOnly), kAnchorRight),
    Anchored(C(serverview::Rules, Kind::Button, "Rules ->", 210, 100, 45, 11, kButton), kAnchorRight),
    Anchored(C(serverview::PlayerList, Kind::ListView, "", 7, 119, 243, 176, kBorder | kTabStop),
             kStretchWidth | kStretchHeight),
    Anchored(C(serverview::Join, Kind::Button, "Join", 48, 300, 44, 14, kButton | kDefaultButton), kAnchorBottom),
    Anchored(C(serverview::Close, Kind::Button, "Close", 136, 300, 42, 14, kButton), kAnchorBottom),
    Anchored(C(serverview::JoinWhenSlotFrees, Kind::Button, "Join when a slot frees", 181, 300, 76, 14, kButton),
             kAnchorBottom),
};

// Rules window.
const Control kRulesControls[] = {
    C(rules::RuleView, Kind::ListView, "", 0, 0, 235, 221, kBorder | kTabStop),
};

// Splash window.
const Control kSplashControls[] = {
    C(splash::Picture, Kind::Picture, "", 0, 0, 247, 228, kCenterImage,
      pic::SplashBitmap),
    C(NoId, Kind::Label, "Connecting...", 66, 0, 181, 8, kAlignRight),
};

// All five dialogs share this font name at 8 points, so their dialog units scale the same way.
constexpr const char* kDlgFont = "MS Shell Dlg";

// Widths and heights are in dialog units. Each control count comes from std::size of its table, so
// adding a control needs no change here. An empty caption means none, which the splash uses. Only
// the main and server information windows have kResizable, so only their anchors take effect.
const Dialog kDialogs[] = {
    {dlg::Main, "Tarnwick", 330, 238, kPopup | kCaption | kSysMenu | kModalFrame | kAppWindow | kResizable,
     kDlgFont, 8, kMainControls, std::size(kMainControls)},
    {dlg::Options, "Options", 247, 282, kPopup | kCaption | kSysMenu | kModalFrame, kDlgFont, 8,
     kOptionsControls, std::size(kOptionsControls)},
    {dlg::ServerView, "Server Information", 259, 321,
     kPopup | kCaption | kSysMenu | kModalFrame | kCentered | kToolWindow | kTopMost | kResizable, kDlgFont, 8,
     kServerViewControls, std::size(kServerViewControls)},
    {dlg::Rules, "Server Rules", 236, 222, kPopup | kCaption | kSysMenu | kModalFrame | kToolWindow,
     kDlgFont, 8, kRulesControls, std::size(kRulesControls)},
    // Where the splash sits is ours to choose: the middle of the screen.
    {dlg::Splash, "", 247, 239, kPopup | kCentered, kDlgFont, 8, kSplashControls,
     std::size(kSplashControls)},
};

// Ids are cmd constants. Text after a tab is the shortcut shown beside the item. ForEachText
// passes these texts with the tab, which res_texts writes out as \t.
const MenuItem kServerListMenu[] = {
    {cmd::ViewInfo, "View Info"},
    {cmd::Join, "Join"},
    {cmd::JoinWhenSlotFrees, "Join when a slot frees"},
    {cmd::CancelSlotWait, "Cancel waiting for a slot"},
    {cmd::Remove, "Remove"},
    {cmd::AddFavourite, "Add to favourites"},
    {cmd::RemoveFavourite, "Remove from favourites"},
    {cmd::RefreshSelected, "Refresh\tF5"},
    {cmd::CopyAddress, "Copy address\tCtrl+C"},
    {cmd::Stop, "Stop"},
    {cmd::ForgetPassword, "Forget password"},
};

// The one menu is the server list's pop-up, found with FindMenu(menu::ServerList).
const Menu kMenus[] = {
    {menu::ServerList, kServerListMenu, std::size(kServerListMenu)},
};

#include "res/pictures_data.inc"

// One picture resource holds three sizes of the program icon, each as PNG bytes with its byte
// count.
const PictureImage kIconImages[] = {
    {16, 16, kIcon16Png, sizeof kIcon16Png},
    {32, 32, kIcon32Png, sizeof kIcon32Png},
    {48, 48, kIcon48Png, sizeof kIcon48Png},
};

// The splash picture is a single image of 289 by 332 pixels. The Picture control that shows it has
// kCenterImage, so the image sits in the middle of that control's 247 by 228 dialog-unit
// rectangle.
const PictureImage kSplashImages[] = {
    {289, 332, kSplashPng, sizeof kSplashPng},
};

// Keyed by pic ids. pic::SplashBitmap is also the value in the splash control's picture field.
const Picture kPictures[] = {
    {pic::ProgramIcon, kIconImages, std::size(kIconImages)},
    {pic::SplashBitmap, kSplashImages, std::size(kSplashImages)},
};

// A string resource. The member must be named id for FindById to match it.
struct StringEntry {
  int id;
  const char* text;
};

// The only string. Any other id makes LoadString return an empty string.
const StringEntry kStrings[] = {
    {str::SocketsInitFailed, "Windows sockets initialization failed."},
};

// A linear search shared by all four lookups. It accepts any array whose elements have an id
// member, and the return type is a pointer to the element type, so FindDialog gets const Dialog*.
// The first entry with a matching id wins, so each id must appear once per table, or later entries
// with the same id are never found. An absent id gives nullptr.
template <typename Table>
auto FindById(const Table& table, int id) -> decltype(&table[0]) {
  for (const auto& entry : table) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

}  // namespace

// Each call scans its table from the start. The longest table here, kDialogs, has five entries.
const Dialog* FindDialog(int id) { return FindById(kDialogs, id); }
const Menu* FindMenu(int id) { return FindById(kMenus, id); }
const Picture* FindPicture(int id) { return FindById(kPictures, id); }

// Never returns nullptr: an unknown id gives an empty string, so callers can display the result
// without checking it.
const char* LoadString(int id) {
  const StringEntry* entry = FindById(kStrings, id);
  return entry ? entry->text : "";
}

// The order is fixed: each dialog's caption and then its controls, then menu items, then strings.
// Empty texts of edits and lists, the splash's empty caption and letterless texts such as "?" are
// passed too, along with repeats such as "Address:" in two windows and "Join when a slot frees" in
// both a dialog and the menu. res_texts drops the letterless ones and keeps each repeat once, so
// every visit must carry a non-null text.
void ForEachText(void (*visit)(const char* text, const char* table, void* context), void* context) {
  for (const Dialog& dialog : kDialogs) {
    visit(dialog.caption, "dialog", context);
    // Range-for works because Dialog's begin and end span controls through controls +
    // controlCount. Every control text is tagged "dialog", the same as its caption.
    for (const Control& control : dialog) visit(control.text, "dialog", context);
  }
  for (const Menu& menu : kMenus) {
    // Menu gives the same begin and end access over its items as Dialog does over its controls.
    for (const MenuItem& item : menu) visit(item.text, "menu", context);
  }
  // Strings are tagged "string", and the tag goes into the TRANSLATORS note that res_texts writes.
  for (const StringEntry& entry : kStrings) visit(entry.text, "string", context);
}

}  // namespace res
