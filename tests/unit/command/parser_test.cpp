#include "command/parser.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kv {
namespace {

TEST(BatchParser, ExpandsPercentSigns) {
  const std::vector<std::string> args = {"2.BAT", "one", "two"};
  const std::map<std::string, std::string> vars = {{"PATH", "C:\\DOS"}, {"N", "5"}};
  const VariableLookup lookup = [&vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  struct Case {
    std::string line, want;
  } cases[] = {
      {"ECHO %1 %2 %3", "ECHO one two "},
      {"ECHO %0", "ECHO 2.BAT"},
      {"ECHO 100%%", "ECHO 100%"},
      {"FOR %%F IN (*.XYZ) DO DEL %%F", "FOR %F IN (*.XYZ) DO DEL %F"},
      {"SET PATH=C:\\BIN;%PATH%", "SET PATH=C:\\BIN;C:\\DOS"},
      {"ECHO [%UNSET%]", "ECHO []"},
      {"ECHO %N%%N%", "ECHO 55"},
      {"ECHO 50% off", "ECHO 50 off"},  // a lone "%" is dropped
      {"ECHO end%", "ECHO end"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandBatchLine(c.line, args, lookup), c.want) << c.line;
}

TEST(BatchParser, PipelinesRedirectionsAndWords) {
  EXPECT_EQ(SplitPipeline("DIR | FIND \"a|b\" | SORT"),
            (std::vector<std::string>{"DIR ", " FIND \"a|b\" ", " SORT"}));
  struct Case {
    std::string text, name, tail;
    std::vector<std::pair<Redirection::Kind, std::string>> redirections;
    bool error;
  } cases[] = {
      {"DIR *.XYZ > PURGE1.TMP", "DIR", "*.XYZ ", {{Redirection::Kind::kOutput, "PURGE1.TMP"}}, false},
      {"ECHO a>>LOG.TXT", "ECHO", "a", {{Redirection::Kind::kAppend, "LOG.TXT"}}, false},
      {"SORT < IN.TXT > OUT.TXT /R",
       "SORT",
       "  /R",
       {{Redirection::Kind::kInput, "IN.TXT"}, {Redirection::Kind::kOutput, "OUT.TXT"}},
       false},
      {"ECHO \"a > b\"", "ECHO", "\"a > b\"", {}, false},
      {"ECHO.", "ECHO.", "", {}, false},
      {"CD\\SUB", "CD\\SUB", "", {}, false},
      {"DIR/B", "DIR", "/B", {}, false},
      {"ECHO x >", "ECHO", "x ", {{Redirection::Kind::kOutput, ""}}, true},
  };
  for (const Case& c : cases) {
    ParsedCommand p = ParseCommand(c.text);
    EXPECT_EQ(p.name, c.name) << c.text;
    EXPECT_EQ(p.tail, c.tail) << c.text;
    EXPECT_EQ(p.syntax_error, c.error) << c.text;
    ASSERT_EQ(p.redirections.size(), c.redirections.size()) << c.text;
    for (std::size_t i = 0; i < c.redirections.size(); ++i) {
      EXPECT_EQ(p.redirections[i].kind, c.redirections[i].first) << c.text;
      EXPECT_EQ(p.redirections[i].target, c.redirections[i].second) << c.text;
    }
  }
}

TEST(BatchParser, ArgumentsAndSwitches) {
  EXPECT_EQ(SplitArguments("a,b;c=d  \"e f\"\tg"),
            (std::vector<std::string>{"a", "b", "c", "d", "\"e f\"", "g"}));
  EXPECT_TRUE(SplitArguments("  ,; ").empty());
  const SwitchesAndWords s = SplitSwitches("*.XYZ /O:-N/B /a:d sub");
  EXPECT_EQ(s.switches, (std::vector<std::string>{"O:-N", "B", "A:D"}));
  EXPECT_EQ(s.words, (std::vector<std::string>{"*.XYZ", "sub"}));
  EXPECT_EQ(SplitSwitches("NAME/P").words, (std::vector<std::string>{"NAME"}));
  EXPECT_EQ(SplitSwitches("NAME/P").switches, (std::vector<std::string>{"P"}));
}

}  // namespace
}  // namespace kv
