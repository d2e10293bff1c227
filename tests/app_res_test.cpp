// The resource tables and pictures, read as plain data.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "res/resources.h"

namespace {

// The options window as first laid out, grown by what its two first boxes
// grew since.
int OptionsHeight() {
  // Adds each grown box's gain over its first height (78 and 42) to the first dialog height of
  // 198. For example, a game box now 100 high and a list box now 90 give 198 + 22 + 48 = 268.
  const res::Dialog& dialog = *res::FindDialog(131);
  int growth = 0;
  for (const res::Control& c : dialog) {
    // Only group boxes with exactly these captions count; other controls do not add to the height.
    if (c.kind != res::Kind::GroupBox) continue;
    if (std::string(c.text) == "Half-Life 2 Options") growth += c.h - 78;
    if (std::string(c.text) == "Server List") growth += c.h - 42;
  }
  return 198 + growth;
}

// A control of the first layout, known by its id and text.
struct FirstControl {
  // An id of res::NoId means the control is found by its text instead (see FindControl).
  int id;
  std::string text;
};

struct DialogCase {
  int id;
  std::string caption;
  int w, h;
  // The windows as first laid out, in creation order. Later controls may sit
  // between them, but none of these may go or change places: the tab order
  // and the id -1 label that the list count writes to rely on it.
  std::vector<FirstControl> firstLayout;
  // Style bits that must all be set; mustNotHave lists bits that must all be clear.
  unsigned mustHave;
  unsigned mustNotHave;
};

// A control with an id is matched by id alone, and text is not compared here. A control without
// one is matched by exact text among those that also have no id. It gives the first match in
// creation order, or nullptr if there is none.
const res::Control* FindControl(const res::Dialog& dialog, int id, const std::string& text) {
  for (const res::Control& c : dialog) {
    if (id != res::NoId ? c.id == id : (c.id == res::NoId && text == c.text)) return &c;
  }
  return nullptr;
}

// Whether every control of the first layout is in the dialog with its text, in its order.
testing::AssertionResult HasFirstLayout(const res::Dialog& dialog, const std::vector<FirstControl>& first) {
  // Creation indexes must rise strictly, while other controls may lie between them.
  std::ptrdiff_t previous = -1;
  for (const FirstControl& f : first) {
    const res::Control* c = FindControl(dialog, f.id, f.text);
    // The text is compared here because FindControl ignores it for controls found by id.
    if (c == nullptr || f.text != c->text) {
      return testing::AssertionFailure() << "control " << f.id << " \"" << f.text << "\" missing";
    }
    // Subtracting dialog.controls gives the control's creation index.
    if (c - dialog.controls <= previous) {
      return testing::AssertionFailure() << "control " << f.id << " \"" << f.text << "\" out of its place";
    }
    previous = c - dialog.controls;
  }
  return testing::AssertionSuccess();
}

TEST(ResDialogs, CaptionSizeStyleAndFirstLayout) {
  const DialogCase cases[] = {
      {102, "Tarnwick", 330, 238,
       {{1000, ""}, {-1, "Total Servers: 0"}, {1008, "Current Version"}, {1009, "Status:"}, {1011, "Options"},
        {1030, "Refresh List"}, {1010, "Get new list"}, {-1, "Address:"}, {1033, ""}, {1035, "Add"},
        {1037, "Update"}, {-1, "Add Server"}, {1049, "?"}},
       res::kCaption | res::kSysMenu | res::kAppWindow, res::kToolWindow | res::kTopMost},
      // Its first rows, moved down by its grown boxes: OptionsWindowGrewOnlyByItsBoxesAndKeptItsFirstRows.
      {131, "Options", 247, OptionsHeight(), {}, res::kCaption | res::kSysMenu | res::kModalFrame,
       res::kToolWindow | res::kAppWindow},
      {133, "Server Information", 259, 321,
       {{1021, ""}, {-1, "Address:"}, {1022, ""}, {-1, "Name:"}, {1015, ""}, {-1, "Game:"}, {1016, ""},
        {-1, "Map:"}, {1017, ""}, {-1, "Players:"}, {1019, ""}, {-1, "Type:"}, {1020, ""}, {-1, "System:"},
        {-1, "Ping: "}, {1004, ""}, {1001, "Rules ->"}, {1043, ""}, {1044, "Join"}, {1042, "Close"}},
       res::kCaption | res::kSysMenu | res::kToolWindow | res::kTopMost | res::kCentered, res::kAppWindow},
      {141, "Server Rules", 236, 222, {{1050, ""}}, res::kCaption | res::kSysMenu | res::kToolWindow,
       res::kCentered | res::kTopMost},
      {145, "", 247, 239, {{1051, ""}, {-1, "Connecting..."}}, res::kPopup, res::kCaption | res::kSysMenu},
  };
  for (const DialogCase& c : cases) {
    SCOPED_TRACE(c.id);
    const res::Dialog* dialog = res::FindDialog(c.id);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->caption, c.caption);
    EXPECT_EQ(dialog->w, c.w);
    EXPECT_EQ(dialog->h, c.h);
    EXPECT_TRUE(HasFirstLayout(*dialog, c.firstLayout));
    // All the required bits are present, and the next line requires that none of the forbidden
    // ones is.
    EXPECT_EQ(dialog->style & c.mustHave, c.mustHave);
    EXPECT_EQ(dialog->style & c.mustNotHave, 0u);
    EXPECT_STREQ(dialog->fontName, "MS Shell Dlg");
    EXPECT_EQ(dialog->fontPoints, 8);
  }
  // There is no dialog 103.
  EXPECT_EQ(res::FindDialog(103), nullptr);
}

TEST(ResDialogs, ControlsLieInsideTheirDialogAndIdsAreUnique) {
  // Every control lies within its dialog with a positive size. Ids are unique only among controls
  // that have one, so labels without ids may repeat.
  for (int id : {102, 131, 133, 141, 145}) {
    SCOPED_TRACE(id);
    const res::Dialog& dialog = *res::FindDialog(id);
    std::set<int> seen;
    for (const res::Control& c : dialog) {
      SCOPED_TRACE(c.text);
      EXPECT_GE(c.x, 0);
      EXPECT_GE(c.y, 0);
      EXPECT_GT(c.w, 0);
      EXPECT_GT(c.h, 0);
      EXPECT_LE(c.x + c.w, dialog.w);
      EXPECT_LE(c.y + c.h, dialog.h);
      if (c.id != res::NoId) {
        EXPECT_TRUE(seen.insert(c.id).second) << "id " << c.id << " twice";
      }
      // A picture reference is set exactly on Picture controls and on no other kind.
      EXPECT_EQ(c.picture != 0, c.kind == res::Kind::Picture);
    }
  }
}

struct ControlCase {
  int dialog;
  // The index is the control's position in dialog.controls, that is, its creation order.
  std::size_t index;
  int id;
  res::Kind kind;
  std::string text;
  int x, y, w, h;
  unsigned mustHave;
};

// Spot checks across the templates, as the windows were first laid out: the
// rows whose style carries behaviour.
TEST(ResDialogs, StyledControls) {
  const ControlCase cases[] = {
      {133, 1, -1, res::Kind::Label, "Address:", 1, 8, 30, 8, res::kAlignRight},
      {133, 14, -1, res::Kind::Label, "Ping: ", 200, 7, 19, 8, 0},
      {133, 16, 1001, res::Kind::Button, "Rules ->", 210, 100, 45, 11, 0},
      {133, 17, 1043, res::Kind::ListView, "", 7, 119, 243, 176, res::kBorder},
      {133, 18, 1044, res::Kind::Button, "Join", 48, 300, 44, 14, res::kDefaultButton},
      {141, 0, 1050, res::Kind::ListView, "", 0, 0, 235, 221, 0},
      {145, 0, 1051, res::Kind::Picture, "", 0, 0, 247, 228, res::kCenterImage},
      {145, 1, -1, res::Kind::Label, "Connecting...", 66, 0, 181, 8, res::kAlignRight},
  };
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.dialog) + "/" + std::to_string(c.index));
    const res::Dialog& dialog = *res::FindDialog(c.dialog);
    // The bounds check comes before dialog.controls is indexed.
    ASSERT_LT(c.index, dialog.controlCount);
    const res::Control& control = dialog.controls[c.index];
    EXPECT_EQ(control.id, c.id);
    EXPECT_EQ(control.kind, c.kind);
    EXPECT_EQ(control.text, c.text);
    // The four numbers are compared as one vector, so a mismatch shows the whole rectangle.
    EXPECT_EQ((std::vector<int>{control.x, control.y, control.w, control.h}),
              (std::vector<int>{c.x, c.y, c.w, c.h}));
    EXPECT_EQ(control.style & c.mustHave, c.mustHave);
  }
  // The connecting dialog's picture is 155, the splash that ResPictures checks is 289 by 332.
  EXPECT_EQ(res::FindDialog(145)->controls[0].picture, 155);
}

// Edges count as inside: a control that touches its box's border still passes.
bool Inside(const res::Control& c, const res::Control& box) {
  return c.x >= box.x && c.y >= box.y && c.x + c.w <= box.x + box.w && c.y + c.h <= box.y + box.h;
}

// A strict test, so rows that only share an edge do not overlap. For example, a at x 0 with w 10
// and b at x 10 give 10 < 10, which is false.
bool Overlap(const res::Control& a, const res::Control& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

TEST(ResDialogs, OptionsWindowGrewOnlyByItsBoxesAndKeptItsFirstRows) {
  using res::Kind;
  const res::Dialog& dialog = *res::FindDialog(131);
  // These are dereferenced without a null check, so both boxes must exist under these exact
  // captions.
  const res::Control& gameBox = *FindControl(dialog, res::NoId, "Half-Life 2 Options");
  const res::Control& listBox = *FindControl(dialog, res::NoId, "Server List");
  // The first layout: 247 x 198, the game box 78 high, the list box 42.
  const int gameGrowth = gameBox.h - 78;
  const int listGrowth = listBox.h - 42;
  EXPECT_GT(gameGrowth, 0);
  EXPECT_GT(listGrowth, 0);

  // Where each first-layout row lay: above the list box, inside it, or below it.
  enum Place { kAbove, kInList, kBelow };  // where a row lay against the boxes that grew
  struct Row {
    int id;
    Kind kind;
    const char* text;
    int x, y, w, h;
    Place place;
  };
  // The first layout's rows: above the grown boxes they keep their place,
  // below them they move down by both growths, and in the list box they move
  // down at least by the game box's.
  const Row first[] = {
      {res::NoId, Kind::GroupBox, "Half-Life 2 Options", 2, 0, 233, 78, kAbove},
      {res::options::CommandLine, Kind::Edit, "", 8, 58, 184, 12, kAbove},
      {res::NoId, Kind::Label, "Command Line", 10, 48, 47, 8, kAbove},
      {res::NoId, Kind::Label, "Executable Location", 9, 16, 65, 8, kAbove},
      {res::options::GamePath, Kind::Edit, "", 7, 28, 180, 12, kAbove},
      {res::options::Browse, Kind::Button, "...", 191, 27, 17, 12, kAbove},
      {res::NoId, Kind::GroupBox, "Server List", 3, 82, 231, 42, kInList},
      {res::options::GetListOnStartup, Kind::CheckBox, "Retrieve on startup", 7, 93, 79, 10, kInList},
      {res::NoId, Kind::GroupBox, "Server View", 3, 130, 230, 42, kBelow},
      {res::NoId, Kind::Label, "Update Interval(Seconds)", 7, 143, 84, 8, kBelow},
      {res::options::UpdateInterval, Kind::Edit, "", 7, 153, 41, 12, kBelow},
      {res::options::Ok, Kind::Button, "OK", 65, 175, 41, 15, kBelow},
      {res::options::Cancel, Kind::Button, "Cancel", 138, 175, 41, 15, kBelow},
      {res::NoId, Kind::Label, "Master Server:", 9, 108, 49, 8, kInList},
      {res::options::MasterServer, Kind::Edit, "", 61, 107, 83, 12, kInList},
      {res::options::Default, Kind::Button, "Default", 153, 106, 38, 13, kInList},
      {res::options::IntervalHelp, Kind::Button, "?", 51, 152, 13, 14, kBelow},
  };
  // -1 means no master-line row has been seen yet; the first one seen sets the shift that the
  // others must match.
  int masterLineShift = -1;
  std::ptrdiff_t previous = -1;
  for (const Row& r : first) {
    SCOPED_TRACE(std::string(r.text) + " " + std::to_string(r.id));
    const res::Control* c = FindControl(dialog, r.id, r.text);
    ASSERT_NE(c, nullptr);
    EXPECT_GT(c - dialog.controls, previous) << "out of its place in the creation order";
    previous = c - dialog.controls;
    EXPECT_EQ(c->kind, r.kind);
    EXPECT_STREQ(c->text, r.text);
    EXPECT_EQ(c->x, r.x);
    EXPECT_EQ(c->w, r.w);
    // The two grown boxes are exempt from the height check, since their height is exactly what
    // changed.
    if (c != &gameBox && c != &listBox) {
      EXPECT_EQ(c->h, r.h);
    }
    // How far the row has moved down from its first y.
    const int shift = c->y - r.y;
    switch (r.place) {
      case kAbove:
        EXPECT_EQ(shift, 0);
        break;
      case kBelow:
        EXPECT_EQ(shift, gameGrowth + listGrowth);
        break;
      case kInList:
        EXPECT_GE(shift, gameGrowth);
        if (c != &listBox) {
          EXPECT_TRUE(Inside(*c, listBox));
        }
        // The master server's label, field and button stay on one line.
        if (r.y >= 106 && r.y <= 108) {
          if (masterLineShift < 0) masterLineShift = shift;
          EXPECT_EQ(shift, masterLineShift);
        }
        break;
    }
  }

  // The rows added since, with what their kind and style do; each in its box.
  struct Added {
    int id;
    Kind kind;
    const char* text;
    unsigned mustHave;
    const res::Control* box;
  };
  // Only the kind, the style bits and the enclosing box are checked for these rows, not their
  // exact place.
  const Added added[] = {
      {res::NoId, Kind::Label, "Game", 0, &gameBox},
      {res::options::GameProfile, Kind::Choice, "", res::kTabStop, &gameBox},
      {res::options::JoinThroughSteamUrl, Kind::CheckBox, "Join through the Steam URL",
       res::kAutoCheck | res::kTabStop, &gameBox},
      {res::NoId, Kind::Label, "Queries per second:", 0, &listBox},
      {res::options::QueriesPerSecond, Kind::Edit, "", res::kDigitsOnly | res::kTabStop, &listBox},
      {res::NoId, Kind::Label, "Retries per server:", 0, &listBox},
      {res::options::QueryRetries, Kind::Edit, "", res::kDigitsOnly | res::kTabStop, &listBox},
      {res::NoId, Kind::Label, "List from:", 0, &listBox},
      {res::options::ListSource, Kind::Choice, "", res::kTabStop, &listBox},
      {res::NoId, Kind::Label, "Filter:", 0, &listBox},
      {res::options::SteamFilter, Kind::Edit, "", res::kTabStop | res::kAutoHScroll, &listBox},
      {res::NoId, Kind::Label, "Steam master:", 0, &listBox},
      {res::options::SteamMaster, Kind::Edit, "", res::kTabStop | res::kAutoHScroll, &listBox},
  };
  for (const Added& a : added) {
    SCOPED_TRACE(std::string(a.text) + " " + std::to_string(a.id));
    const res::Control* c = FindControl(dialog, a.id, a.text);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->kind, a.kind);
    EXPECT_EQ(c->style & a.mustHave, a.mustHave);
    EXPECT_TRUE(Inside(*c, *a.box));
  }
  // Those are all the rows, and the retries follow the queries per second in
  // the tab order.
  EXPECT_EQ(dialog.controlCount, std::size(first) + std::size(added));
  // A gap of 2 in creation order leaves exactly one control between the two fields.
  EXPECT_EQ(FindControl(dialog, res::options::QueryRetries, "") -
                FindControl(dialog, res::options::QueriesPerSecond, ""),
            2);
  // The launcher can be typed in.
  EXPECT_EQ(FindControl(dialog, res::options::GamePath, "")->style & res::kReadOnly, 0u);

  // No two rows cover each other.
  for (const res::Control& a : dialog) {
    for (const res::Control& b : dialog) {
      if (&a < &b && a.kind != Kind::GroupBox && b.kind != Kind::GroupBox) {
        EXPECT_FALSE(Overlap(a, b)) << a.text << " " << a.id << " / " << b.text << " " << b.id;
      }
    }
  }
}

TEST(ResMenu, ServerListMenuItemsInOrder) {
  const res::Menu* menu = res::FindMenu(130);
  ASSERT_NE(menu, nullptr);
  std::vector<std::pair<int, std::string>> items;
  for (const res::MenuItem& item : *menu) items.emplace_back(item.id, item.text);
  // The ids and texts must match exactly and in this order; a tab inside an item's text is part of
  // what is compared.
  const std::vector<std::pair<int, std::string>> expected = {
      {32775, "View Info"}, {32774, "Join"}, {32786, "Join when a slot frees"},
      {32787, "Cancel waiting for a slot"}, {32772, "Remove"},
      {32780, "Add to favourites"}, {32781, "Remove from favourites"}, {32782, "Refresh\tF5"},
      {32783, "Copy address\tCtrl+C"}, {32784, "Stop"}, {32785, "Forget password"}};
  EXPECT_EQ(items, expected);
  EXPECT_EQ(res::FindMenu(131), nullptr);
}

TEST(ResStrings, SocketsMessage) {
  EXPECT_STREQ(res::LoadString(103), "Windows sockets initialization failed.");
  // An id with no string gives "" and not a null pointer.
  EXPECT_STREQ(res::LoadString(104), "");
}

// Width, height, bit depth and colour type from a PNG's header.
struct PngHeader {
  // The defaults, 0 and -1, stay in place when the data is not a PNG, so the size checks then
  // fail.
  std::uint32_t width = 0, height = 0;
  int depth = 0, colourType = -1;
};

PngHeader ReadPngHeader(const res::PictureImage& image) {
  static const unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  PngHeader header;
  // 33 bytes is the shortest data that holds the 8-byte signature plus a whole IHDR chunk: 4 bytes
  // of length, 4 of type, 13 of data and 4 of CRC. The type sits at offset 12 and the width at
  // offset 16.
  if (image.size < 33 || std::memcmp(image.png, kSignature, 8) != 0 ||
      std::memcmp(image.png + 12, "IHDR", 4) != 0) {
    return header;
  }
  // Reads a big-endian 32-bit number, the byte order PNG uses.
  auto be32 = [&](std::size_t at) {
    return std::uint32_t(image.png[at]) << 24 | std::uint32_t(image.png[at + 1]) << 16 |
           std::uint32_t(image.png[at + 2]) << 8 | std::uint32_t(image.png[at + 3]);
  };
  header.width = be32(16);
  header.height = be32(20);
  header.depth = image.png[24];
  header.colourType = image.png[25];
  return header;
}

TEST(ResPictures, IconSizesAndSplashOf24Bits) {
  const res::Picture* icon = res::FindPicture(128);
  ASSERT_NE(icon, nullptr);
  std::vector<std::uint32_t> sizes;
  for (const res::PictureImage& image : *icon) {
    const PngHeader header = ReadPngHeader(image);
    // Each image's PNG header must agree with its declared width and height, and must be square.
    EXPECT_EQ(header.width, std::uint32_t(image.width));
    EXPECT_EQ(header.height, std::uint32_t(image.height));
    EXPECT_EQ(header.width, header.height);
    sizes.push_back(header.width);
  }
  // The icon's images are expected in rising order of size.
  EXPECT_EQ(sizes, (std::vector<std::uint32_t>{16, 32, 48}));

  const res::Picture* splash = res::FindPicture(155);
  ASSERT_NE(splash, nullptr);
  ASSERT_EQ(splash->imageCount, 1u);
  const PngHeader header = ReadPngHeader(splash->images[0]);
  EXPECT_EQ(header.width, 289u);
  EXPECT_EQ(header.height, 332u);
  EXPECT_EQ(header.depth, 8);
  EXPECT_EQ(header.colourType, 2);  // RGB without alpha: 24 bits per pixel

  // There is no picture 129.
  EXPECT_EQ(res::FindPicture(129), nullptr);
}

}  // namespace
