// DOS file names and their wildcards: the 8.3 form (a base name of up to eight
// characters, an extension of up to three), and the matching and renaming
// that DOS does on those two parts padded with blanks, so that "*.XYZ" never
// matches "JOB1.XYZ~" (which is no DOS name at all).
#pragma once

#include <string>
#include <string_view>

namespace kv {

struct DosName {
  std::string base;       // 1 to 8 characters, upper case
  std::string extension;  // 0 to 3 characters, upper case
};

// Whether `host_name` is a DOS 8.3 name (any letter case): base and extension
// of DOS's lengths and characters, at most one dot, no blank.
bool IsDosName(std::string_view host_name);

// The two parts of a name, upper case; the name need not be a DOS name
// (then the parts may be longer). A final "." means no extension.
DosName SplitDosName(std::string_view name);

bool HasWildcards(std::string_view name);

// Whether the DOS name `name` matches `pattern` as DOS matches: each part
// padded to 8 and 3 with blanks, "*" standing for "?" to the end of its part,
// "?" matching any character or a blank, other characters without regard to
// case. A name that is no DOS name matches nothing.
bool MatchesDosPattern(std::string_view pattern, std::string_view name);

// The new name REN or COPY gives `name` after `pattern`: each "?" takes the
// character of the same place, "*" the rest of that part. Upper case.
std::string ApplyDosPattern(std::string_view pattern, std::string_view name);

// The name DOS makes for `name`: base and extension cut to 8 and 3, upper
// case ("TOOLONGNAME.TEXT" is TOOLONGN.TEX); empty when a character DOS
// names cannot hold stands in it (a blank, a CR, "+", ...).
std::string MakeDosName(std::string_view name);

// "BASE.EXT" (or "BASE") upper case, for a DOS name.
std::string DosDisplayName(std::string_view host_name);

}  // namespace kv
