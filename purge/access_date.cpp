/*
 * Turns a stored date into display text. Only the month is checked, through the tolerant integer
 * reader, so " 3" passes as March, while year and day are copied as characters.
 */
#include "purge/access_date.h"

#include "platform/base/fixed_text.h"

namespace kv {

namespace {
constexpr std::string_view kMonthNames = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";
}  // namespace

std::optional<int> ReadIntegerField(std::string_view field) {
  int value = 0;
  bool negative = false;
  bool seen_sign_or_digit = false;
  for (char c : field) {
    if (c == ' ') continue;
    if ((c == '+' || c == '-') && !seen_sign_or_digit) {
      negative = c == '-';
    } else if (c >= '0' && c <= '9') {
      // Tested before the multiplication: a value of at most 100000 grows to at most 1000009, so
      // the int cannot overflow.
      if (value > 100000) return std::nullopt;  // wider than any field this reads
      value = value * 10 + (c - '0');
    } else {
      return std::nullopt;
    }
    seen_sign_or_digit = true;
  }
  return negative ? -value : value;
}

std::string FormatAccessDate(std::string_view access_date) {
  const std::string date = Fixed(access_date, 6);
  if (date == "000000") return "dd-mmm-yy";
  const std::optional<int> month = ReadIntegerField(std::string_view(date).substr(2, 2));
  if (!month || *month < 1 || *month > 12) return "INVALID  ";
  std::string text = date.substr(4, 2);
  if (text[0] == '0') text[0] = ' ';
  text += '-';
  // Three letters per month: month 3 starts at offset 6, "MAR". The range check above keeps the
  // offset within 0 to 33.
  text += kMonthNames.substr(static_cast<std::size_t>(3 * (*month - 1)), 3);
  text += '-';
  text += date.substr(0, 2);
  return text;
}

}  // namespace kv
