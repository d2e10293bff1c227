// A list of texts stored as one REG_MULTI_SZ value: each text ends with a
// zero byte, and an empty text ends the list. No wx.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "settings/reg_file.h"

inline constexpr std::uint32_t kRegMultiSz = 7;

// The texts of a stored value; none when it is missing or of another type.
// Every zero byte ends a text, so empty texts in the middle are kept; the
// empty text of the closing double zero is not one of them.
std::vector<std::string> TextsOf(const std::optional<settings::RegValue>& value);
// The value that stores these texts; a text holding a zero byte is cut there.
settings::RegValue TextListValue(const std::vector<std::string>& texts);
