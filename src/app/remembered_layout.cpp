/*
 * Reads and writes the main window's remembered layout as named dword and text values in the
 * settings store. On reading, each value's stored type, size and range are checked, and a field
 * stays empty or at its default when a check fails. The columns fall back from the "Columns" text
 * to the older "ColumnWidths" text. On writing, a layout is flattened into a list of named values,
 * and writing changes only skips the values that the stored layout's list already holds exactly.
 * Header clicks give the next sort order.
 */
#include "app/remembered_layout.h"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "app/server_rows.h"

namespace {

// A stored 32-bit number, told apart from a missing one.
std::optional<std::int32_t> StoredNumber(const SettingsStore& store, const char* name) {
  // A value of another type or size counts as missing rather than being read as a number, so a
  // text stored under "WindowX" gives nothing.
  const std::optional<settings::RegValue> value = store.ReadValue(name);
  if (!value || value->type != settings::kRegDword || value->data.size() != 4) return std::nullopt;
  return store.ReadDword(name);
}

std::optional<std::string> StoredText(const SettingsStore& store, const char* name) {
  char buffer[kSettingsTextCapacity] = {};
  const int length = store.ReadString(name, buffer, sizeof buffer);
  // A negative length is taken as no stored text; otherwise exactly length bytes of the buffer are
  // kept.
  if (length < 0) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(length));
}

// Only a stored 1 counts as set; a missing value, 0 or any other number reads as false.
bool StoredFlag(const SettingsStore& store, const char* name) { return StoredNumber(store, name).value_or(0) == 1; }

bool InRange(std::int32_t value, std::int32_t low, std::int32_t high) { return value >= low && value <= high; }

std::optional<int> ParseWidth(const std::string& text) {
  // Only one to five digits pass, so stoi cannot overflow and signs or spaces are refused: "-5"
  // and "" fail here, while "99999" passes here but fails the pixel limit below.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const int width = std::stoi(text);
  if (width > kLargestRememberedPixels) return std::nullopt;
  return width;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// "Columns": "number:width" of each shown column in its order.
std::optional<ColumnLayout> ParseColumns(const std::string& text) {
  ColumnLayout layout;
  for (const std::string& part : Split(text, ',')) {
    const std::size_t colon = part.find(':');
    // Any malformed part rejects the whole text, so a half-read layout is never used; for example
    // "0:120,2" fails on its "2".
    if (colon == std::string::npos) return std::nullopt;
    const std::optional<int> number = ParseWidth(part.substr(0, colon));
    const std::optional<int> width = ParseWidth(part.substr(colon + 1));
    // The column number also goes through ParseWidth, so it is limited to five digits before
    // IsColumn judges it.
    if (!number || !width || !IsColumn(*number)) return std::nullopt;
    const Column column = static_cast<Column>(*number);
    // A column listed twice rejects the whole text.
    if (ShowsColumn(layout, column)) return std::nullopt;
    layout.push_back({column, *width});
  }
  // An empty text gives no parts and therefore an empty layout, which is refused so that the
  // caller falls back.
  if (layout.empty()) return std::nullopt;
  return layout;
}

// "ColumnWidths", as versions before chosen columns kept them: the widths of
// the original six.
std::optional<ColumnLayout> ParseOriginalWidths(const std::string& text) {
  ColumnLayout layout = DefaultColumnLayout();
  const std::vector<std::string> parts = Split(text, ',');
  // Each width lands on the default column at the same index, so the part count must equal the
  // default layout's size exactly.
  if (parts.size() != layout.size()) return std::nullopt;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::optional<int> width = ParseWidth(parts[i]);
    if (!width) return std::nullopt;
    layout[i].width = *width;
  }
  return layout;
}

}  // namespace

RememberedLayout ReadRememberedLayout(const SettingsStore& store) {
  RememberedLayout layout;
  const auto x = StoredNumber(store, "WindowX");
  const auto y = StoredNumber(store, "WindowY");
  const auto width = StoredNumber(store, "WindowWidth");
  const auto height = StoredNumber(store, "WindowHeight");
  // All four numbers must be present and in range, or no place is kept at all: a width of 0 or an
  // x of -20001 drops the whole place.
  if (x && y && width && height && InRange(*width, 1, kLargestRememberedPixels) &&
      InRange(*height, 1, kLargestRememberedPixels) && InRange(*x, -kLargestRememberedPixels, kLargestRememberedPixels) &&
      InRange(*y, -kLargestRememberedPixels, kLargestRememberedPixels)) {
    layout.place = WindowPlace{*x, *y, *width, *height};
  }
  if (const auto columns = StoredText(store, "Columns")) layout.columns = ParseColumns(*columns);
  // The older key is read only when "Columns" is absent or fails to parse.
  if (!layout.columns) {
    if (const auto widths = StoredText(store, "ColumnWidths")) layout.columns = ParseOriginalWidths(*widths);
  }

  const auto column = StoredNumber(store, "SortColumn");
  // A sort column that IsColumn rejects, such as the -1 written for no sort, leaves the sort as it
  // starts and ignores "SortDescending".
  if (column && IsColumn(*column)) {
    layout.sort.column = *column;
    layout.sort.ascending = !StoredFlag(store, "SortDescending");
  }

  layout.filter.text = StoredText(store, "FilterText").value_or("");
  layout.filter.hideEmpty = StoredFlag(store, "HideEmpty");
  layout.filter.hideFull = StoredFlag(store, "HideFull");
  layout.filter.favouritesOnly = StoredFlag(store, "FavouritesOnly");
  layout.filter.hidePassworded = StoredFlag(store, "HidePassworded");
  layout.filter.hideBotsOnly = StoredFlag(store, "HideBotsOnly");
  layout.filter.vacOnly = StoredFlag(store, "VacOnly");
  layout.filter.countries = ParseCountryCodes(StoredText(store, "CountryFilter").value_or(""));
  const auto maxPing = StoredNumber(store, "MaxPing");
  // An out-of-range value, including the -1 written for no limit, leaves maxPing untouched.
  if (maxPing && InRange(*maxPing, 0, 99999)) layout.filter.maxPing = *maxPing;
  const auto details = StoredNumber(store, "DetailsHeight");
  if (details && InRange(*details, 0, kLargestRememberedPixels)) layout.detailsHeight = *details;
  return layout;
}

namespace {

// One stored value of a layout: a dword or a text.
struct LayoutValue {
  const char* name;
  std::optional<std::int32_t> number;
  std::string text;
  // Names compare by content rather than by pointer, so values built by two separate LayoutValues
  // calls still match.
  bool operator==(const LayoutValue& o) const {
    return std::string(name) == o.name && number == o.number && text == o.text;
  }
};

std::vector<LayoutValue> LayoutValues(const RememberedLayout& layout) {
  std::vector<LayoutValue> values;
  const auto number = [&](const char* name, std::int32_t value) { values.push_back({name, value, {}}); };
  const auto text = [&](const char* name, const std::string& value) { values.push_back({name, {}, value}); };
  // An empty place writes nothing, so the store keeps whatever place it held before; the same
  // holds for columns and detailsHeight.
  if (layout.place) {
    number("WindowX", layout.place->x);
    number("WindowY", layout.place->y);
    number("WindowWidth", layout.place->width);
    number("WindowHeight", layout.place->height);
  }
  if (layout.columns) {
    std::string columns;
    for (const ShownColumn& shown : *layout.columns) {
      // Widths are clamped to 0..kLargestRememberedPixels, so what is written passes ParseWidth on
      // the next read: column 3 at width 25000 is written as "3:20000".
      columns += (columns.empty() ? "" : ",") + std::to_string(static_cast<int>(shown.column)) + ":" +
                 std::to_string(std::clamp(shown.width, 0, kLargestRememberedPixels));
    }
    text("Columns", columns);
  }
  // No sort is stored as -1, which reads back as no sort.
  number("SortColumn", layout.sort.column);
  number("SortDescending", layout.sort.ascending ? 0 : 1);
  // The text is cut to kSettingsTextCapacity, the size of the buffer that StoredText reads into.
  text("FilterText", CutToBuffer(layout.filter.text, kSettingsTextCapacity));
  number("HideEmpty", layout.filter.hideEmpty ? 1 : 0);
  number("HideFull", layout.filter.hideFull ? 1 : 0);
  number("FavouritesOnly", layout.filter.favouritesOnly ? 1 : 0);
  number("HidePassworded", layout.filter.hidePassworded ? 1 : 0);
  number("HideBotsOnly", layout.filter.hideBotsOnly ? 1 : 0);
  number("VacOnly", layout.filter.vacOnly ? 1 : 0);
  // No limit is written as -1, which the range check on reading turns back into no limit.
  number("MaxPing", layout.filter.maxPing.value_or(-1));
  text("CountryFilter", CountryCodesText(layout.filter.countries));
  if (layout.detailsHeight) number("DetailsHeight", *layout.detailsHeight);
  return values;
}

int WriteLayoutValues(const SettingsStore& store, const std::vector<LayoutValue>& values,
                      const std::vector<LayoutValue>& skip) {
  int result = 0;
  for (const LayoutValue& value : values) {
    // A value that equals one in skip by name, number and text is not written. Each value does a
    // linear search of skip, which stays small with these few names.
    if (std::find(skip.begin(), skip.end(), value) != skip.end()) continue;
    const int written = value.number ? store.WriteDword(value.name, *value.number)
                                     : store.WriteString(value.name, value.text.c_str());
    // A failure does not stop the loop; later values are still written, and the result only
    // records that some write failed.
    if (written != 0) result = -1;
  }
  return result;
}

}  // namespace

int WriteRememberedLayout(const SettingsStore& store, const RememberedLayout& layout) {
  return WriteLayoutValues(store, LayoutValues(layout), {});
}

int WriteRememberedLayoutChanges(const SettingsStore& store, const RememberedLayout& stored,
                                 const RememberedLayout& layout) {
  // The stored layout's values become the skip list, so a filter that has not changed writes
  // nothing.
  return WriteLayoutValues(store, LayoutValues(layout), LayoutValues(stored));
}

SortOrder SortAfterHeaderClick(const SortOrder& current, int column) {
  // Clicking the sorted column reverses it: column 2 ascending clicked on 2 gives column 2
  // descending, while a click on column 4 gives column 4 ascending.
  if (current.column == column) return SortOrder{column, !current.ascending};
  return SortOrder{column, true};
}
