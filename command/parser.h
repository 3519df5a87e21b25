// The pieces of a batch line as DOS reads them: "%" expansion, the pipeline
// split at "|", a command's redirections, its name and its arguments. Double
// quotes keep "|", "<" and ">" inside them as text.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// The value of an environment variable (looked up without regard to case),
// or nothing.
using VariableLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Expands a batch line: "%%" is "%", "%0" to "%9" the batch's arguments,
// "%NAME%" the variable (empty when unset); a lone "%" is dropped.
std::string ExpandBatchLine(std::string_view line, const std::vector<std::string>& arguments,
                            const VariableLookup& lookup);

// The line's commands, split at each "|" outside quotes.
std::vector<std::string> SplitPipeline(std::string_view line);

struct Redirection {
  enum class Kind { kInput, kOutput, kAppend };
  Kind kind = Kind::kOutput;
  std::string target;
};

struct ParsedCommand {
  std::string name;  // the command's word, as written
  std::string tail;  // the rest, after the one blank that ends the word
  std::vector<Redirection> redirections;
  bool syntax_error = false;  // a "<" or ">" without a file name
};

// The command word ends at a blank or one of / = , ; + " [ ] (a DOS rule:
// "ECHO." and "CD\" are ECHO and CD, seen by the caller); redirections are
// taken out wherever they stand outside quotes.
ParsedCommand ParseCommand(std::string_view text);

// The command word and the rest, without taking redirections out (IF, FOR
// and REM read their own tail).
ParsedCommand SplitCommandWord(std::string_view text);

// The arguments of a tail as DOS splits them for %1 to %9 and for programs:
// at blanks, commas, semicolons and "="; double quotes keep blanks inside
// an argument (and stay in it).
std::vector<std::string> SplitArguments(std::string_view tail);

// A tail's switches ("/B", "/O:-N") and the rest, in order; a switch ends at
// a blank or the next "/".
struct SwitchesAndWords {
  std::vector<std::string> switches;  // without their "/", upper case
  std::vector<std::string> words;
};
SwitchesAndWords SplitSwitches(std::string_view tail);

bool IsBatchBlank(char c);
std::string_view TrimBlanks(std::string_view text);

}  // namespace kv
