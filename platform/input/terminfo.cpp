// The one file that sees libtinfo: its header defines macros named after
// capabilities (columns, lines ...), so nothing else includes it, and it
// comes after every other header here.
#include <array>
#include <cstdlib>
#include <initializer_list>
#include <new>

#include "platform/input/terminal_facts.h"

// clang-format off
#include <term.h>
// clang-format on

namespace kv {
namespace {

// The terminal library does not survive an allocation that fails inside it
// (it reads the null it got): it is called only with room to spare, else the
// lack of memory is reported as every other one is, with std::bad_alloc.
// The room is taken for a moment through a volatile pointer, which no
// compiler may leave out.
constexpr std::size_t kRoomForTheLibrary = std::size_t{1} << 20;
void NeedRoomForTheLibrary() {
  void* volatile room = std::malloc(kRoomForTheLibrary);
  if (room == nullptr) throw std::bad_alloc();
  std::free(room);
}

// A string capability, empty when absent.
std::string String(const char* name) {
  char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  return value;
}

bool Flag(const char* name) { return tigetflag(const_cast<char*>(name)) > 0; }

// The capability in one of the forms the renderer writes (it does not
// expand parameters): a terminal that wants another form is taken to lack it.
bool StringIsOneOf(const char* name, std::initializer_list<std::string_view> forms) {
  const std::string value = String(name);
  for (std::string_view form : forms)
    if (value == form) return true;
  return false;
}

struct KeyCapability {
  const char* name;
  TermKey key;
  KeyModifiers mods;
};

constexpr KeyModifiers kShift{.shift = true};
constexpr KeyModifiers kCtrl{.ctrl = true};

constexpr std::array<KeyCapability, 47> kKeyCapabilities = {{
    {"kcuu1", TermKey::kUp, {}},       {"kcud1", TermKey::kDown, {}},     {"kcuf1", TermKey::kRight, {}},
    {"kcub1", TermKey::kLeft, {}},     {"khome", TermKey::kHome, {}},     {"kend", TermKey::kEnd, {}},
    {"kpp", TermKey::kPageUp, {}},     {"knp", TermKey::kPageDown, {}},   {"kich1", TermKey::kInsert, {}},
    {"kdch1", TermKey::kDelete, {}},   {"kb2", TermKey::kCenter, {}},     {"kcbt", TermKey::kTab, kShift},
    {"kent", TermKey::kEnter, {}},     {"kf1", FunctionKey(1), {}},       {"kf2", FunctionKey(2), {}},
    {"kf3", FunctionKey(3), {}},       {"kf4", FunctionKey(4), {}},       {"kf5", FunctionKey(5), {}},
    {"kf6", FunctionKey(6), {}},       {"kf7", FunctionKey(7), {}},       {"kf8", FunctionKey(8), {}},
    {"kf9", FunctionKey(9), {}},       {"kf10", FunctionKey(10), {}},     {"kf11", FunctionKey(11), {}},
    {"kf12", FunctionKey(12), {}},     {"kf13", FunctionKey(1), kShift},  {"kf14", FunctionKey(2), kShift},
    {"kf15", FunctionKey(3), kShift},  {"kf16", FunctionKey(4), kShift},  {"kf17", FunctionKey(5), kShift},
    {"kf18", FunctionKey(6), kShift},  {"kf19", FunctionKey(7), kShift},  {"kf20", FunctionKey(8), kShift},
    {"kf21", FunctionKey(9), kShift},  {"kf22", FunctionKey(10), kShift}, {"kf23", FunctionKey(11), kShift},
    {"kf24", FunctionKey(12), kShift}, {"kf25", FunctionKey(1), kCtrl},   {"kf26", FunctionKey(2), kCtrl},
    {"kf27", FunctionKey(3), kCtrl},   {"kf28", FunctionKey(4), kCtrl},   {"kf29", FunctionKey(5), kCtrl},
    {"kf30", FunctionKey(6), kCtrl},   {"kf31", FunctionKey(7), kCtrl},   {"kf32", FunctionKey(8), kCtrl},
    {"kf33", FunctionKey(9), kCtrl},   {"kf34", FunctionKey(10), kCtrl},
}};

}  // namespace

std::optional<TerminalFacts> ReadTerminfo(std::string_view term) {
  if (term.empty()) return std::nullopt;
  const std::string name(term);
  int status = 0;
  // setupterm makes the entry current; it is read here, then the one before
  // is made current again and this one freed.
  TERMINAL* before = cur_term;
  NeedRoomForTheLibrary();
  if (setupterm(name.c_str(), -1, &status) != 0 || status != 1) {
    if (cur_term != before) del_curterm(set_curterm(before));
    return std::nullopt;
  }
  TerminalFacts f;
  f.cursor_addressing = !String("cup").empty();
  f.back_colour_erase = Flag("bce");
  const int colours = tigetnum(const_cast<char*>("colors"));
  f.colours = colours > 0 ? colours : 0;
  f.direct_colour = Flag("RGB") || Flag("Tc") || f.colours >= (1 << 24);
  f.repeat = StringIsOneOf("rep", {"%p1%c\x1b[%p2%{1}%-%db"});
  f.erase_characters = StringIsOneOf("ech", {"\x1b[%p1%dX"});
  f.scroll_region = StringIsOneOf("csr", {"\x1b[%i%p1%d;%p2%dr"});
  f.scroll_by_count = StringIsOneOf("indn", {"\x1b[%p1%dS"}) && StringIsOneOf("rin", {"\x1b[%p1%dT"});
  f.alternate_screen = !String("smcup").empty();
  f.decsc = StringIsOneOf("sc", {"\0337"}) && StringIsOneOf("rc", {"\0338"});
  f.enter_line_drawing = String("smacs");
  f.exit_line_drawing = String("rmacs");
  f.enable_line_drawing = String("enacs");
  f.line_drawing_map = String("acsc");
  for (const KeyCapability& k : kKeyCapabilities) {
    std::string bytes = String(k.name);
    if (!bytes.empty()) f.keys.push_back(KeyString{std::move(bytes), k.key, k.mods});
  }
  del_curterm(set_curterm(before));
  return f;
}

}  // namespace kv
