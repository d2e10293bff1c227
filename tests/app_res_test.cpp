// The resource tables and pictures, read as plain data.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "res/resources.h"

namespace {

struct DialogCase {
  int id;
  std::string caption;
  int w, h;
  std::size_t controls;
  unsigned mustHave;
  unsigned mustNotHave;
};

TEST(ResDialogs, CaptionSizeStyleAndControlCount) {
  const DialogCase cases[] = {
      {102, "Tarnwick", 330, 238, 30, res::kCaption | res::kSysMenu | res::kAppWindow,
       res::kToolWindow | res::kTopMost},
      {131, "Options", 247, 282, 30, res::kCaption | res::kSysMenu | res::kModalFrame,
       res::kToolWindow | res::kAppWindow},
      {133, "Server Information", 259, 321, 21,
       res::kCaption | res::kSysMenu | res::kToolWindow | res::kTopMost | res::kCentered,
       res::kAppWindow},
      {141, "Server Rules", 236, 222, 1, res::kCaption | res::kSysMenu | res::kToolWindow,
       res::kCentered | res::kTopMost},
      {145, "", 247, 239, 2, res::kPopup, res::kCaption | res::kSysMenu},
  };
  for (const DialogCase& c : cases) {
    SCOPED_TRACE(c.id);
    const res::Dialog* dialog = res::FindDialog(c.id);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->caption, c.caption);
    EXPECT_EQ(dialog->w, c.w);
    EXPECT_EQ(dialog->h, c.h);
    EXPECT_EQ(dialog->controlCount, c.controls);
    EXPECT_EQ(dialog->style & c.mustHave, c.mustHave);
    EXPECT_EQ(dialog->style & c.mustNotHave, 0u);
    EXPECT_STREQ(dialog->fontName, "MS Shell Dlg");
    EXPECT_EQ(dialog->fontPoints, 8);
  }
  EXPECT_EQ(res::FindDialog(103), nullptr);
}

TEST(ResDialogs, ControlsLieInsideTheirDialogAndIdsAreUnique) {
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
      EXPECT_EQ(c.picture != 0, c.kind == res::Kind::Picture);
    }
  }
}

struct ControlCase {
  int dialog;
  std::size_t index;
  int id;
  res::Kind kind;
  std::string text;
  int x, y, w, h;
  unsigned mustHave;
};

// Spot checks across the templates: the rows whose style carries behaviour.
TEST(ResDialogs, StyledControls) {
  const ControlCase cases[] = {
      {131, 4, 1028, res::Kind::Edit, "", 7, 28, 180, 12, res::kAutoHScroll | res::kTabStop},
      // The game profile's row, inside the "Half-Life 2 Options" box; the rows below moved down.
      {131, 7, 1054, res::Kind::Choice, "", 36, 76, 156, 14, res::kTabStop},
      // Below the game, still inside that box, which grew; the rows below moved down again.
      {131, 8, 1058, res::Kind::CheckBox, "Join through the Steam URL", 10, 94, 120, 10,
       res::kAutoCheck | res::kTabStop},
      {131, 10, 1013, res::Kind::CheckBox, "Retrieve on startup", 7, 125, 79, 10, res::kAutoCheck},
      {131, 12, 1053, res::Kind::Edit, "", 175, 124, 42, 12, res::kDigitsOnly | res::kTabStop},
      // The retries under the queries per second, next in the tab order; the rows below moved down.
      {131, 14, 1059, res::Kind::Edit, "", 175, 140, 42, 12, res::kDigitsOnly | res::kTabStop},
      {131, 17, 1007, res::Kind::Edit, "", 7, 237, 41, 12, res::kDigitsOnly},
      {131, 23, 1052, res::Kind::Button, "?", 51, 236, 13, 14, res::kTabStop},
      {131, 25, 1055, res::Kind::Choice, "", 45, 171, 90, 14, res::kTabStop},
      {131, 29, 1057, res::Kind::Edit, "", 61, 189, 130, 12, res::kTabStop | res::kAutoHScroll},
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
    ASSERT_LT(c.index, dialog.controlCount);
    const res::Control& control = dialog.controls[c.index];
    EXPECT_EQ(control.id, c.id);
    EXPECT_EQ(control.kind, c.kind);
    EXPECT_EQ(control.text, c.text);
    EXPECT_EQ((std::vector<int>{control.x, control.y, control.w, control.h}),
              (std::vector<int>{c.x, c.y, c.w, c.h}));
    EXPECT_EQ(control.style & c.mustHave, c.mustHave);
  }
  EXPECT_EQ(res::FindDialog(145)->controls[0].picture, 155);
  // The launcher can be typed in.
  EXPECT_EQ(res::FindDialog(131)->controls[4].style & res::kReadOnly, 0u);
  // The first group box holds the new check box.
  const res::Control& group = res::FindDialog(131)->controls[0];
  const res::Control& check = res::FindDialog(131)->controls[8];
  EXPECT_LE(check.y + check.h, group.y + group.h);
}

TEST(ResMenu, ServerListMenuItemsInOrder) {
  const res::Menu* menu = res::FindMenu(130);
  ASSERT_NE(menu, nullptr);
  std::vector<std::pair<int, std::string>> items;
  for (const res::MenuItem& item : *menu) items.emplace_back(item.id, item.text);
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
  EXPECT_STREQ(res::LoadString(104), "");
}

// Width, height, bit depth and colour type from a PNG's header.
struct PngHeader {
  std::uint32_t width = 0, height = 0;
  int depth = 0, colourType = -1;
};

PngHeader ReadPngHeader(const res::PictureImage& image) {
  static const unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  PngHeader header;
  if (image.size < 33 || std::memcmp(image.png, kSignature, 8) != 0 ||
      std::memcmp(image.png + 12, "IHDR", 4) != 0) {
    return header;
  }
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
    EXPECT_EQ(header.width, std::uint32_t(image.width));
    EXPECT_EQ(header.height, std::uint32_t(image.height));
    EXPECT_EQ(header.width, header.height);
    sizes.push_back(header.width);
  }
  EXPECT_EQ(sizes, (std::vector<std::uint32_t>{16, 32, 48}));

  const res::Picture* splash = res::FindPicture(155);
  ASSERT_NE(splash, nullptr);
  ASSERT_EQ(splash->imageCount, 1u);
  const PngHeader header = ReadPngHeader(splash->images[0]);
  EXPECT_EQ(header.width, 289u);
  EXPECT_EQ(header.height, 332u);
  EXPECT_EQ(header.depth, 8);
  EXPECT_EQ(header.colourType, 2);  // RGB without alpha: 24 bits per pixel

  EXPECT_EQ(res::FindPicture(129), nullptr);
}

}  // namespace
