/*
 * Converts in both directions between a list of texts and the zero-separated bytes of a
 * REG_MULTI_SZ value.
 */
#include "settings/text_list_value.h"

std::vector<std::string> TextsOf(const std::optional<settings::RegValue>& value) {
  std::vector<std::string> texts;
  if (!value || value->type != kRegMultiSz) return texts;
  std::string current;
  // Bytes after the last zero byte are never pushed, so they form no text.
  for (const char c : value->data) {
    if (c == '\0') {
      texts.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  // The empty text after the last one ends the list; it is no text itself.
  if (!texts.empty() && texts.back().empty() && value->data.size() >= 2 &&
      value->data.compare(value->data.size() - 2, 2, std::string(2, '\0')) == 0) {
    // For example, "a\0b\0\0" splits into "a", "b" and "", and the closing "" is dropped. "a\0"
    // keeps just "a".
    texts.pop_back();
  }
  return texts;
}

settings::RegValue TextListValue(const std::vector<std::string>& texts) {
  settings::RegValue value;
  value.type = kRegMultiSz;
  for (const std::string& text : texts) {
    value.data += text.substr(0, text.find('\0'));
    value.data.push_back('\0');
  }
  // This extra zero byte closes the list after the zero that ends the last text.
  value.data.push_back('\0');
  return value;
}
