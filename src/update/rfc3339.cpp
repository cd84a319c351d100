/*
 * Reads a date-time from left to right with one position, which read_digits and expect move
 * forward only when they succeed. Each part is range-checked before the next is read, so the error
 * describes the leftmost fault. The local time is then converted to UTC, with the fraction and the
 * written offset kept beside it.
 */
#include "update/rfc3339.h"

#include <string>

namespace obrin::update {
namespace {

// Reads exactly `width` digits at pos.
bool read_digits(std::string_view s, std::size_t& pos, std::size_t width, int& out) {
  // The length is checked before any character is read. On failure pos and out stay as they were:
  // "7:" with width 2 stops at the colon.
  if (pos + width > s.size()) return false;
  int value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += width;
  out = value;
  return true;
}

bool expect(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

Result<DateTime> parse_rfc3339(std::string_view s) {
  using namespace std::chrono;
  std::size_t pos = 0;
  // Left without values, because a failed read returns before any of them is used.
  int year, month, day, hour, minute, second;
  if (!read_digits(s, pos, 4, year) || !expect(s, pos, '-') || !read_digits(s, pos, 2, month) || !expect(s, pos, '-') ||
      !read_digits(s, pos, 2, day))
    return fail("expected a full date YYYY-MM-DD");
  if (month < 1 || month > 12) return fail("month out of range");
  const year_month_day date{std::chrono::year(year), std::chrono::month(unsigned(month)),
                            std::chrono::day(unsigned(day))};
  // With the month already in range, only the day can fail here: 2023-02-29 is refused and
  // 2024-02-29 passes.
  if (!date.ok()) return fail("day out of range for the month");

  // The date and time are joined by 'T'; RFC 3339 allows 't' and, by its note, a space.
  if (pos >= s.size() || (s[pos] != 'T' && s[pos] != 't' && s[pos] != ' ')) return fail("expected 'T' after the date");
  ++pos;
  if (!read_digits(s, pos, 2, hour) || !expect(s, pos, ':') || !read_digits(s, pos, 2, minute) ||
      !expect(s, pos, ':') || !read_digits(s, pos, 2, second))
    return fail("expected a time hh:mm:ss");
  if (hour > 23) return fail("hour out of range");
  if (minute > 59) return fail("minute out of range");
  if (second > 60) return fail("second out of range");  // 60 is a leap second

  nanoseconds fraction{0};
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    std::size_t digits = 0;
    long long ns = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // The digits are scaled to nine places. ".5" gives ns = 5 with one digit, and the loop below
      // multiplies by ten eight times to reach 500000000. ".1234567891" keeps 123456789, and with
      // ten digits counted no scaling follows.
      if (digits < 9) ns = ns * 10 + (s[pos] - '0');  // finer than nanoseconds is dropped
      ++digits;
      ++pos;
    }
    if (digits == 0) return fail("expected digits after '.'");
    for (std::size_t i = digits; i < 9; ++i) ns *= 10;
    fraction = nanoseconds(ns);
  }

  int offset = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    const int sign = s[pos] == '-' ? -1 : 1;
    ++pos;
    int oh, om;
    if (!read_digits(s, pos, 2, oh) || !expect(s, pos, ':') || !read_digits(s, pos, 2, om))
      return fail("expected a time zone offset +hh:mm");
    if (oh > 23 || om > 59) return fail("time zone offset out of range");
    // The sign is held apart from the hours so that "-00:30" gives -30. "+03:00" gives 180.
    offset = sign * (oh * 60 + om);
  } else {
    return fail("expected a time zone ('Z' or an offset like +03:00)");
  }
  if (pos != s.size()) return fail("unexpected text after the date-time");

  DateTime out;
  out.offset_minutes = offset;
  // The written time is local, so the offset is subtracted: 12:30:00+03:00 becomes 09:30:00 UTC.
  // The sum carries across days, so 00:30+01:00 lands on the previous day and a leap second
  // 23:59:60Z on the first second of the next.
  out.instant = sys_days(date) + hours(hour) + minutes(minute) + seconds(second) - minutes(offset);
  out.fraction = fraction;
  return out;
}

}  // namespace obrin::update
