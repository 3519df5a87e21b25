// The display text of a job's stored access date.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kv {

// Reads a fixed-width integer field: blanks anywhere are ignored, an empty or
// all-blank field reads as 0, a leading "+" or "-" is accepted. Empty when the
// characters form no integer.
std::optional<int> ReadIntegerField(std::string_view field);

// Turns the six characters YYMMDD into the nine-character text " 5-MAR-93":
// "dd-mmm-yy" for "000000" (no date), "INVALID  " for a month that is not a
// number from 1 to 12. Year and day are shown as stored (a leading "0" of the
// day as a blank). Never fails.
std::string FormatAccessDate(std::string_view access_date);

}  // namespace kv
