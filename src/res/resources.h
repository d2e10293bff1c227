// The program's resources as plain data: dialog templates (ids, kinds, texts and
// rectangles in dialog units), the list menu, the strings and the two pictures.
// Nothing here knows about wx; src/platform turns the tables into windows.
#pragma once

#include <cstddef>

namespace res {

// Resource numbers.
namespace dlg {
inline constexpr int Main = 102;
inline constexpr int Options = 131;
inline constexpr int ServerView = 133;
inline constexpr int Rules = 141;
inline constexpr int Splash = 145;
}  // namespace dlg

namespace menu {
inline constexpr int ServerList = 130;
}

namespace str {
inline constexpr int SocketsInitFailed = 103;
}

namespace pic {
inline constexpr int ProgramIcon = 128;
inline constexpr int SplashBitmap = 155;
}  // namespace pic

// A control without an id of its own; several may share it.
inline constexpr int NoId = -1;

// Control ids, one namespace per window.
namespace mainwnd {
inline constexpr int ServerList = 1000;
inline constexpr int VersionLabel = 1008;
inline constexpr int StatusLine = 1009;
inline constexpr int GetNewList = 1010;
inline constexpr int Options = 1011;
inline constexpr int RefreshList = 1030;
inline constexpr int Address = 1033;
inline constexpr int Add = 1035;
inline constexpr int Update = 1037;
inline constexpr int Help = 1049;
// The filter bar.
inline constexpr int FilterText = 1100;
inline constexpr int HideEmpty = 1101;
inline constexpr int HideFull = 1102;
inline constexpr int FavouritesOnly = 1103;
inline constexpr int MaxPing = 1104;
inline constexpr int HidePassworded = 1105;
inline constexpr int HideBotsOnly = 1106;
inline constexpr int VacOnly = 1107;
inline constexpr int Stop = 1108;
inline constexpr int CountryFilter = 1109;
// The list sources, in the order of BrowseSource.
inline constexpr int SourceInternet = 1110;
inline constexpr int SourceFavourites = 1111;
inline constexpr int SourceHistory = 1112;
inline constexpr int SourceLan = 1113;
}  // namespace mainwnd

// Commands of menu 130.
namespace cmd {
inline constexpr int ViewInfo = 32775;
inline constexpr int Join = 32774;
inline constexpr int Remove = 32772;
inline constexpr int AddFavourite = 32780;
inline constexpr int RemoveFavourite = 32781;
inline constexpr int RefreshSelected = 32782;
inline constexpr int CopyAddress = 32783;
inline constexpr int Stop = 32784;
inline constexpr int ForgetPassword = 32785;
inline constexpr int JoinWhenSlotFrees = 32786;
inline constexpr int CancelSlotWait = 32787;
}  // namespace cmd

namespace options {
inline constexpr int CommandLine = 1029;
inline constexpr int GamePath = 1028;
inline constexpr int Browse = 1001;
inline constexpr int GetListOnStartup = 1013;
inline constexpr int UpdateInterval = 1007;
inline constexpr int Ok = 1010;
inline constexpr int Cancel = 1011;
inline constexpr int MasterServer = 1046;
inline constexpr int Default = 1047;
inline constexpr int IntervalHelp = 1052;
inline constexpr int QueriesPerSecond = 1053;
inline constexpr int GameProfile = 1054;
inline constexpr int ListSource = 1055;
inline constexpr int SteamFilter = 1056;
inline constexpr int SteamMaster = 1057;
inline constexpr int JoinThroughSteamUrl = 1058;
inline constexpr int QueryRetries = 1059;
}  // namespace options

namespace serverview {
inline constexpr int Address = 1021;
inline constexpr int Name = 1022;
inline constexpr int Game = 1015;
inline constexpr int Map = 1016;
inline constexpr int Players = 1017;
inline constexpr int Type = 1019;
inline constexpr int System = 1020;
inline constexpr int Ping = 1004;
inline constexpr int Rules = 1001;
inline constexpr int PlayerList = 1043;
inline constexpr int Join = 1044;
inline constexpr int Close = 1042;
inline constexpr int JoinWhenSlotFrees = 1045;
}  // namespace serverview

namespace rules {
inline constexpr int RuleView = 1050;
}

namespace splash {
inline constexpr int Picture = 1051;
}

enum class Kind {
  ListView,  // report view
  Edit,      // single line
  Button,
  CheckBox,
  GroupBox,
  Label,     // static text
  Picture,   // shows a picture resource
  Choice,    // a drop-down list of fixed texts, filled by its window
  RadioButton,  // one of a group; kGroupStart begins the group
};

// Control style flags.
enum ControlStyle : unsigned {
  kHidden = 1u << 0,
  kAlignRight = 1u << 1,   // labels
  kAlignCenter = 1u << 2,  // labels
  kReadOnly = 1u << 3,     // edits
  kAutoHScroll = 1u << 4,  // edits scroll sideways
  kDigitsOnly = 1u << 5,   // edits
  kDefaultButton = 1u << 6,
  kBorder = 1u << 7,
  kTabStop = 1u << 8,
  kSingleSelection = 1u << 9,  // list views; without it several rows may be selected
  kAutoCheck = 1u << 10,       // check boxes toggle themselves
  kCenterImage = 1u << 11,     // pictures sit in the middle of their rectangle
  kGroupStart = 1u << 12,      // radio buttons: the first of a group
};

// Dialog style flags.
enum DialogStyle : unsigned {
  kCaption = 1u << 0,
  kSysMenu = 1u << 1,  // system menu with a close box
  kModalFrame = 1u << 2,
  kPopup = 1u << 3,
  kToolWindow = 1u << 4,  // small caption, not on the taskbar
  kTopMost = 1u << 5,
  kCentered = 1u << 6,
  kAppWindow = 1u << 7,  // shown on the taskbar
  kResizable = 1u << 8,  // a sizing border and a maximise box; controls follow their anchors
};

// Which edges of a resizable window a control keeps its distance to; a
// control held to both edges of a direction grows with the window.
enum Anchor : unsigned {
  kAnchorLeftTop = 0,  // the default: it stays where it is
  kAnchorRight = 1u << 0,   // moves with the right edge (not the left)
  kAnchorBottom = 1u << 1,  // moves with the bottom edge (not the top)
  kStretchWidth = 1u << 2,  // keeps both left and right edges
  kStretchHeight = 1u << 3, // keeps both top and bottom edges
};

struct Control {
  int id;
  Kind kind;
  const char* text;
  int x, y, w, h;  // dialog units
  unsigned style;  // ControlStyle flags
  int picture;     // picture resource shown by a Kind::Picture, else 0
  unsigned anchors = kAnchorLeftTop;  // Anchor flags, for resizable windows
};

struct Dialog {
  int id;
  const char* caption;  // "" for none
  int w, h;             // dialog units
  unsigned style;       // DialogStyle flags
  const char* fontName;
  int fontPoints;
  const Control* controls;  // in creation (and tab) order
  std::size_t controlCount;

  const Control* begin() const { return controls; }
  const Control* end() const { return controls + controlCount; }
};

struct MenuItem {
  int id;
  const char* text;
};

struct Menu {
  int id;
  const MenuItem* items;  // the one pop-up's items, in order
  std::size_t itemCount;

  const MenuItem* begin() const { return items; }
  const MenuItem* end() const { return items + itemCount; }
};

// One image of a picture resource, as PNG bytes.
struct PictureImage {
  int width, height;
  const unsigned char* png;
  std::size_t size;
};

// An icon holds several sizes; a bitmap holds one image.
struct Picture {
  int id;
  const PictureImage* images;
  std::size_t imageCount;

  const PictureImage* begin() const { return images; }
  const PictureImage* end() const { return images + imageCount; }
};

// nullptr when there is no such resource.
const Dialog* FindDialog(int id);
const Menu* FindMenu(int id);
const Picture* FindPicture(int id);
// "" when there is no such string.
const char* LoadString(int id);

// Every text of every table, captions included, with the kind of table it is
// in ("dialog", "menu", "string"): what the catalogue has to translate.
void ForEachText(void (*visit)(const char* text, const char* table, void* context), void* context);

}  // namespace res
