#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kv {
namespace {

using Kind = CommandRequest::Kind;

CommandRequest Read(std::vector<const char*> args) {
  args.insert(args.begin(), "kelvorn");
  const std::string_view options[] = {"--check"};
  return ReadCommandLine("kelvorn", static_cast<int>(args.size()), args.data(), options);
}

TEST(ReadCommandLine, Table) {
  struct Case {
    std::vector<const char*> args;
    Kind kind;
    std::string error;
  };
  const Case cases[] = {
      {{}, Kind::kRun, ""},
      {{"--help"}, Kind::kHelp, ""},
      {{"-h"}, Kind::kHelp, ""},
      {{"--version"}, Kind::kVersion, ""},
      {{"--check"}, Kind::kOption, ""},
      {{"--Help"}, Kind::kUsageError, "kelvorn: unknown option '--Help' (see 'kelvorn --help')"},
      {{"-v"}, Kind::kUsageError, "kelvorn: unknown option '-v' (see 'kelvorn --help')"},
      {{"--check=x"}, Kind::kUsageError, "kelvorn: unknown option '--check=x' (see 'kelvorn --help')"},
      {{"readme.txt"}, Kind::kUsageError, "kelvorn: unexpected argument 'readme.txt' (see 'kelvorn --help')"},
      {{""}, Kind::kUsageError, "kelvorn: unexpected argument '' (see 'kelvorn --help')"},
      {{"--"}, Kind::kUsageError, "kelvorn: unknown option '--' (see 'kelvorn --help')"},
      {{"--help", "--version"},
       Kind::kUsageError,
       "kelvorn: takes at most one argument (see 'kelvorn --help')"},
      {{"--check", "x"}, Kind::kUsageError, "kelvorn: takes at most one argument (see 'kelvorn --help')"},
      // Bytes that could drive the terminal are shown, not sent.
      {{"\x1b]0;x\a\\\xc3\xa9"},
       Kind::kUsageError,
       "kelvorn: unexpected argument '\\x1b]0;x\\x07\\x5c\\xc3\\xa9' (see 'kelvorn --help')"},
  };
  for (const Case& c : cases) {
    CommandRequest request = Read(c.args);
    std::string shown = c.args.empty() ? "(none)" : c.args.front();
    EXPECT_EQ(request.kind, c.kind) << shown;
    EXPECT_EQ(request.error, c.error) << shown;
    if (c.kind == Kind::kOption) {
      EXPECT_EQ(request.option, "--check");
    }
  }
}

TEST(ReadCommandLine, OptionsAreTheProgramsOwn) {
  const char* args[] = {"MXPURGE", "--check"};
  CommandRequest request = ReadCommandLine("MXPURGE", 2, args);
  EXPECT_EQ(request.kind, Kind::kUsageError);
  EXPECT_EQ(request.error, "MXPURGE: unknown option '--check' (see 'MXPURGE --help')");
}

}  // namespace
}  // namespace kv
