#include "command/dos_wildcard.h"

#include "platform/base/ascii.h"

namespace kv {
namespace {

bool IsDosNameChar(unsigned char c) {
  if (c >= 0x80) return true;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'()-@^_`{}~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsDosPart(std::string_view part, std::size_t longest) {
  if (part.size() > longest) return false;
  for (char c : part) {
    if (!IsDosNameChar(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// A part of a pattern in DOS's fixed width: "*" becomes "?" to the end.
std::string FixedPart(std::string_view part, std::size_t width) {
  std::string out;
  for (char c : part) {
    if (out.size() == width) break;
    if (c == '*') {
      out.resize(width, '?');
      break;
    }
    out += AsciiUpper(c);
  }
  out.resize(width, ' ');
  return out;
}

bool PartMatches(const std::string& pattern, const std::string& name) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

std::string ApplyPart(std::string_view pattern, std::string_view name, std::size_t width) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size() && out.size() < width; ++i) {
    const char c = pattern[i];
    if (c == '*') {
      if (i < name.size()) out += AsciiUpper(name.substr(i));
      break;
    }
    if (c == '?') {
      if (i < name.size()) out += AsciiUpper(name[i]);
    } else {
      out += AsciiUpper(c);
    }
  }
  if (out.size() > width) out.resize(width);
  return out;
}

}  // namespace

bool IsDosName(std::string_view host_name) {
  if (host_name.empty() || host_name == "." || host_name == "..") return false;
  const std::size_t dot = host_name.find('.');
  const std::string_view base = host_name.substr(0, dot);
  if (base.empty() || !IsDosPart(base, 8)) return false;
  if (dot == std::string_view::npos) return true;
  const std::string_view extension = host_name.substr(dot + 1);
  return !extension.empty() && IsDosPart(extension, 3);
}

DosName SplitDosName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {AsciiUpper(name), ""};
  return {AsciiUpper(name.substr(0, dot)), AsciiUpper(name.substr(dot + 1))};
}

bool HasWildcards(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

bool MatchesDosPattern(std::string_view pattern, std::string_view name) {
  if (!IsDosName(name)) return false;
  const DosName p = SplitDosName(pattern);
  const DosName n = SplitDosName(name);
  return PartMatches(FixedPart(p.base, 8), FixedPart(n.base, 8)) &&
         PartMatches(FixedPart(p.extension, 3), FixedPart(n.extension, 3));
}

std::string ApplyDosPattern(std::string_view pattern, std::string_view name) {
  const DosName p = SplitDosName(pattern);
  const DosName n = SplitDosName(name);
  std::string base = ApplyPart(p.base, n.base, 8);
  std::string extension = ApplyPart(p.extension, n.extension, 3);
  return extension.empty() ? base : base + "." + extension;
}

std::string MakeDosName(std::string_view name) {
  const std::size_t dot = name.find('.');
  std::string base(name.substr(0, dot));
  std::string extension = dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
  if (base.size() > 8) base.resize(8);
  if (extension.size() > 3) extension.resize(3);
  const std::string made = AsciiUpper(extension.empty() ? base : base + "." + extension);
  return IsDosName(made) ? made : std::string();
}

std::string DosDisplayName(std::string_view host_name) { return AsciiUpper(host_name); }

}  // namespace kv
