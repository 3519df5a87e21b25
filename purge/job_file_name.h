// The job file name built from a line of the list file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

// Columns of a list line that name the job file.
inline constexpr std::size_t kListEntryWidth = 12;

// Turns the list entry (the first 12 columns of a list line, padded with
// blanks) into the job file name, 12 characters padded with blanks: the base
// name up to the first blank among columns 1 to 9, ".", the extension from
// columns 10 to 12. A line with no blank in its first nine columns names no
// job file.
std::optional<std::string> MakeJobFileName(std::string_view entry);

}  // namespace kv
