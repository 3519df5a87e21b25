/*
 * Checks by table how a six-character date becomes nine characters of display text, and how a
 * short text field is read as an integer. Each failure message quotes the input, so the row at
 * fault can be found.
 */
#include "purge/access_date.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kv {
namespace {

// The month is characters 3 and 4, and a blank may stand on either side of its digit: " 3" gives
// MAR and "1 " gives JAN. A leading zero of the day shows as a blank. All zeros give a
// placeholder, although month 0 is otherwise invalid.
TEST(FormatAccessDate, Table) {
  struct Case {
    std::string date;
    std::string text;
  };
  // The row with a NUL needs its explicit length of 6, and its literal is split so that the digits
  // after \0 do not join the escape.
  const Case cases[] = {
      {"930305", " 5-MAR-93"},
      {"931231", "31-DEC-93"},
      {"93 305", " 5-MAR-93"},
      {"000000", "dd-mmm-yy"},
      {"93AB05", "INVALID  "},
      {"93 101", " 1-JAN-93"},
      {"931 01", " 1-JAN-93"},
      {"930101", " 1-JAN-93"},
      {"930110", "10-JAN-93"},
      {"930209", " 9-FEB-93"},
      {"93+405", " 5-APR-93"},
      {"931105", " 5-NOV-93"},
      {"930005", "INVALID  "},  // month 0
      {"93  05", "INVALID  "},  // a blank month reads as 0
      {"931305", "INVALID  "},  // beyond December
      {"93-105", "INVALID  "},  // a negative month
      {"931+05", "INVALID  "},  // a sign after a digit
      {"9307XY", "XY-JUL-93"},  // year and day are shown as stored
      {"  0800", " 0-AUG-  "},
      {"93070", "  -JUL-93"},  // short text: padded with blanks
      {"", "INVALID  "},
      {std::string("93\0"
                   "105",
                   6),
       "INVALID  "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatAccessDate(c.date), c.text) << '"' << c.date << '"';
  }
}

// Blanks are skipped even between sign and digit, and a field without digits or signs is 0. Junk
// gives no value, which keeps it apart from a real 0.
TEST(ReadIntegerField, BlanksSignsAndJunk) {
  struct Case {
    std::string field;
    std::optional<int> value;
  };
  const Case cases[] = {{"12", 12},
                        {" 7", 7},
                        {"7 ", 7},
                        {"  ", 0},
                        {"", 0},
                        {"+3", 3},
                        {"-3", -3},
                        {"- 3", -3},
                        {"3-", std::nullopt},
                        {"A1", std::nullopt},
                        {"++", std::nullopt},
                        {"1.", std::nullopt}};
  for (const Case& c : cases) {
    EXPECT_EQ(ReadIntegerField(c.field), c.value) << '"' << c.field << '"';
  }
}

}  // namespace
}  // namespace kv
