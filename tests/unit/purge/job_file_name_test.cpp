#include "purge/job_file_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kv {
namespace {

TEST(MakeJobFileName, Table) {
  struct Case {
    std::string entry;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"ABC      XYZ", "ABC.XYZ     "},
      {"ABCDEFGH XYZ", "ABCDEFGH.XYZ"},
      {"README      ", "README.     "},
      {" Volume in d", ".n d        "},  // a listing heading: a name that opens nothing
      {"", ".           "},              // an empty line is padded first
      {"A", "A.          "},
      {"JOB1     X", "JOB1.X      "},
      {"ABCDEFG  Z  ", "ABCDEFG.Z   "},
      {"AB CD    XYZ", "AB.XYZ      "},  // the first blank decides
      {"JOB1     XYZ     1234 05-03-93", "JOB1.XYZ    "},
      {"ABCDEFGHIJKL", std::nullopt},  // no blank among columns 1 to 9
      {"ABCDEFGHI", std::nullopt},
      {std::string("A\0B      XYZ", 12), std::string("A\0B.XYZ     ", 12)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeJobFileName(c.entry), c.name) << '"' << c.entry << '"';
  }
}

}  // namespace
}  // namespace kv
