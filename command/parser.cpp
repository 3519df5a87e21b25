/*
 * Cuts a batch line into pieces in passes from left to right. Expansion pays no heed to quotes,
 * while the pipeline, redirection and argument splitters flip a flag at each double quote, so an
 * unclosed quote lasts to the end of the text. ParseCommand lifts the redirections out first and
 * hands what remains to SplitCommandWord, which is why a redirection may even stand before the
 * command's name. SplitSwitches in turn works on the output of SplitArguments.
 */
#include "command/parser.h"

#include "platform/base/ascii.h"

namespace kv {

bool IsBatchBlank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into the caller's text, so that text must outlive it.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBatchBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBatchBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Only the input line is scanned: a "%" that comes in with an argument or a variable's value is
// copied as text and not expanded again.
std::string ExpandBatchLine(std::string_view line, const std::vector<std::string>& arguments,
                            const VariableLookup& lookup) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 1 >= line.size()) break;  // a lone "%" at the end
    const char next = line[i + 1];
    if (next == '%') {
      out += '%';
      ++i;
    } else if (next >= '0' && next <= '9') {
      // One digit is read, so "%12" is argument 1 followed by "2". An argument that was not given
      // expands to nothing.
      const std::size_t n = static_cast<std::size_t>(next - '0');
      if (n < arguments.size()) out += arguments[n];
      ++i;
    } else {
      const std::size_t close = line.find('%', i + 1);
      // Only the "%" goes; the characters after it are still copied, so "50% off" becomes "50
      // off".
      if (close == std::string_view::npos) continue;  // a lone "%": dropped
      const std::string_view name = line.substr(i + 1, close - i - 1);
      if (auto value = lookup(name)) out += *value;
      i = close;
    }
  }
  return out;
}

// Gives at least one part, and keeps empty ones: "A||B" yields "A", "" and "B", an empty line one
// empty part.
std::vector<std::string> SplitPipeline(std::string_view line) {
  std::vector<std::string> parts;
  std::string current;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    if (c == '|' && !quoted) {
      parts.push_back(current);
      current.clear();
      continue;
    }
    current += c;
  }
  parts.push_back(current);
  return parts;
}

namespace {

// "." and "\" are not in the set, so "CD.." comes out whole as the name. In "DIR/W" the "/" ends
// the word and, not being a blank, stays at the front of the tail.
bool EndsCommandWord(char c) {
  return IsBatchBlank(c) || std::string_view("/=,;+\"[]<>|").find(c) != std::string_view::npos;
}

bool EndsTarget(char c) { return IsBatchBlank(c) || c == '<' || c == '>' || c == '|'; }

}  // namespace

ParsedCommand SplitCommandWord(std::string_view text) {
  ParsedCommand out;
  while (!text.empty() && IsBatchBlank(text.front())) text.remove_prefix(1);
  std::size_t i = 0;
  while (i < text.size() && !EndsCommandWord(text[i])) ++i;
  out.name = std::string(text.substr(0, i));
  std::string_view rest = text.substr(i);
  // One blank separates the word from the tail; any more belong to the tail.
  if (!rest.empty() && IsBatchBlank(rest.front())) rest.remove_prefix(1);
  out.tail = std::string(rest);
  return out;
}

// Everything but the operators and their targets is gathered in `plain`, blanks included: "SORT <A
// >B /R" leaves "SORT", three blanks and "/R", hence the name "SORT" and a tail of two blanks and
// "/R".
ParsedCommand ParseCommand(std::string_view text) {
  std::string plain;
  std::vector<Redirection> redirections;
  bool syntax_error = false;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') quoted = !quoted;
    if (quoted || (c != '<' && c != '>')) {
      plain += c;
      continue;
    }
    Redirection r;
    if (c == '<') {
      r.kind = Redirection::Kind::kInput;
    } else if (i + 1 < text.size() && text[i + 1] == '>') {
      r.kind = Redirection::Kind::kAppend;
      ++i;
    } else {
      r.kind = Redirection::Kind::kOutput;
    }
    ++i;
    while (i < text.size() && IsBatchBlank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !EndsTarget(text[i])) ++i;
    r.target = std::string(text.substr(start, i - start));
    if (r.target.empty()) syntax_error = true;
    redirections.push_back(std::move(r));
    // The target scan stops on the character after the name, and the loop's own ++i would skip it.
    // Stepping back lets "A>F<G" see the "<" as the next redirection.
    --i;
  }
  // The blanks before a redirection stay, as on DOS ("ECHO a > F" writes "a ").
  ParsedCommand out = SplitCommandWord(plain);
  out.redirections = std::move(redirections);
  out.syntax_error = syntax_error;
  return out;
}

std::vector<std::string> SplitArguments(std::string_view tail) {
  std::vector<std::string> out;
  std::string current;
  bool quoted = false;
  bool have = false;
  for (char c : tail) {
    if (c == '"') {
      quoted = !quoted;
      current += c;
      have = true;
      continue;
    }
    // A run of separators makes no empty arguments: A,,"B C"=D gives A, "B C" with its quotes, and
    // D.
    if (!quoted && (IsBatchBlank(c) || c == ',' || c == ';' || c == '=')) {
      if (have) out.push_back(current);
      current.clear();
      have = false;
      continue;
    }
    current += c;
    have = true;
  }
  if (have) out.push_back(current);
  return out;
}

SwitchesAndWords SplitSwitches(std::string_view tail) {
  SwitchesAndWords out;
  for (const std::string& argument : SplitArguments(tail)) {
    std::string_view rest = argument;
    // SplitArguments never returns an empty string, so front() has a character to read. For
    // "A.TXT/B/W" the word is "A.TXT", and the loop below takes "B" and "W" as switches.
    if (rest.front() != '/') {
      const std::size_t slash = rest.find('/');
      out.words.emplace_back(rest.substr(0, slash));
      if (slash == std::string_view::npos) continue;
      rest.remove_prefix(slash);
    }
    while (!rest.empty()) {
      rest.remove_prefix(1);  // the "/"
      const std::size_t next = rest.find('/');
      out.switches.push_back(AsciiUpper(rest.substr(0, next)));
      if (next == std::string_view::npos) break;
      rest.remove_prefix(next);
    }
  }
  return out;
}

}  // namespace kv
