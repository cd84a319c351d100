// RFC 3339 date-times ("2024-05-01T12:30:00.5+03:00"), as the update manifest's "pub_date".
#pragma once

#include <chrono>
#include <string_view>

#include "common/result.h"

namespace obrin::update {

// Whole seconds and the fraction apart: nanoseconds since 1970 in 64 bits end in 2262, while
// the years run to 9999.
struct DateTime {
  std::chrono::sys_seconds instant;     // the moment to the second, in UTC
  std::chrono::nanoseconds fraction{};  // the written fraction of that second
  int offset_minutes = 0;               // the written offset from UTC
};

// Parses the date-time production of RFC 3339; the error gives the reason.
Result<DateTime> parse_rfc3339(std::string_view text);

}  // namespace obrin::update
