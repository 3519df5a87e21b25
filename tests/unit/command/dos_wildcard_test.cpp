#include "command/dos_wildcard.h"

#include <gtest/gtest.h>

#include <string>

namespace kv {
namespace {

TEST(DosWildcard, NamesDosCanHold) {
  struct Case {
    std::string name;
    bool dos;
  } cases[] = {
      {"JOB1.XYZ", true},  {"job1.xyz", true},      {"README", true},     {"ABCDEFGH.XYZ", true},
      {"A.B", true},       {"~$X.TMP", true},       {"JOB1.XYZ~", false}, {"ABCDEFGHI.XYZ", false},
      {"JOB.XYZW", false}, {"TWO.DOT.S", false},    {".hidden", false},   {"HAS SPACE.TXT", false},
      {"NAME.", false},    {"PURGE1.TMP\r", false}, {"", false},          {"..", false},
      {"A+B.TXT", false},  {"\xE9T\xE9.TXT", true}, {"x[1].txt", false},  {"a;b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsDosName(c.name), c.dos) << c.name;
}

TEST(DosWildcard, MatchesAsDosDoes) {
  struct Case {
    std::string pattern, name;
    bool match;
  } cases[] = {
      {"*.XYZ", "JOB1.XYZ", true},
      {"*.XYZ", "job1.xyz", true},
      {"*.XYZ", "JOB1.XYZ~", false},  // no DOS name at all
      {"*.XYZ", "JOB1.XY", false},
      {"*.*", "README", true},
      {"*.*", "JOB1.XYZ", true},
      {"*", "README", true},
      {"*", "JOB1.XYZ", false},  // "*" is "*." : no extension
      {"JOB?.XYZ", "JOB1.XYZ", true},
      {"JOB?.XYZ", "JOB.XYZ", true},  // "?" matches the blank of a shorter name
      {"JOB?.XYZ", "JOB12.XYZ", false},
      {"J*1.XYZ", "JOB2.XYZ", true},  // what follows "*" in a part is ignored, as on DOS
      {"*.X?Z", "A.XYZ", true},
      {"*.X?Z", "A.XZ", false},
      {"?????????.XYZ", "ABCDEFGH.XYZ", true},
      {"README.", "README", true},
      {"README.", "README.TXT", false},
      {"JOB1.XYZ", "JOB1.XYZ", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchesDosPattern(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

TEST(DosWildcard, RenamesAsDosDoes) {
  struct Case {
    std::string pattern, name, want;
  } cases[] = {
      {"*.BAK", "JOB1.XYZ", "JOB1.BAK"}, {"*.BAK", "README", "README.BAK"}, {"NEW.TXT", "OLD.TXT", "NEW.TXT"},
      {"?X*.*", "ABC.TXT", "AXC.TXT"},   {"*.", "JOB1.XYZ", "JOB1"},        {"A*.?", "JOB1.XYZ", "AOB1.X"},
      {"new.txt", "x", "NEW.TXT"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ApplyDosPattern(c.pattern, c.name), c.want) << c.pattern << " / " << c.name;
}

}  // namespace
}  // namespace kv
