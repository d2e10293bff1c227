// The connected-time text of a player row: 45s, 2m:5s, 1h:0m:0s.
#pragma once

#include <cstdint>
#include <string>

// Hours are not capped, and negative times keep the signs that integer
// division toward zero gives them (-30s, 0h:-1m:-30s).
std::string FormatPlayerTime(std::int32_t seconds);
