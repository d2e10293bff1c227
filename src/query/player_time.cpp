/*
 * Turns a player's connected seconds into the row's text, choosing the hours, minutes or seconds
 * form.
 */
#include "query/player_time.h"

#include <cstdio>

std::string FormatPlayerTime(std::int32_t seconds) {
  const std::int32_t t = seconds;
  const std::int32_t h = t / 3600;
  std::int32_t m = t / 60;
  // 3725 s gives h 1, m 62 - 60 = 2 and s 5, which prints as 1h:2m:5s.
  if (m > 59) m = m - 60 * h;
  const std::int32_t s = t % 60;

  char text[64] = {};
  if (h != 0 || m < 0) {
    std::snprintf(text, sizeof text, "%dh:%dm:%ds", h, m, s);
  } else if (m == 0) {
    std::snprintf(text, sizeof text, "%ds", s);
  } else {
    std::snprintf(text, sizeof text, "%dm:%ds", m, s);
  }
  return text;
}
