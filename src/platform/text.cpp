/*
 * Converts between std::string and wxString as UTF-8, falling back to Latin-1 for bytes that
 * aren't valid UTF-8.
 */
#include "platform/text.h"

namespace platform {

wxString ToWx(const std::string& text) {
  wxString utf8 = wxString::FromUTF8(text.data(), text.size());
  if (!utf8.empty() || text.empty()) return utf8;
  return wxString(text.data(), wxConvISO8859_1, text.size());
}

std::string FromWx(const wxString& text) { return text.utf8_string(); }

}  // namespace platform
