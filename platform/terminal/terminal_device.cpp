#include "platform/terminal/terminal_device.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "platform/base/write_all.h"
#include "platform/terminal/job_control.h"

namespace kv {
namespace {

// What puts a terminal back as it was found: pen, character set (G0 ASCII
// and in use), scroll region, mouse off, autowrap on, cursor shown, main screen.
constexpr char kLeaveSequence[] =
    "\x1b[m\x1b(B\x0f\x1b[r\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[?1006l\x1b[?7h\x1b[?25h\x1b[?1049l";

// Every mode a child may have left, put back as a terminal starts. The pen
// and the character sets come first and again after the switch to the
// alternate screen, which saves them with the cursor: the main screen gets
// them back clean at the end.
constexpr std::string_view kPenAndCharsets =
    "\x1b[m\x1b[4l"                                               // normal pen, replace (not insert) mode
    "\x1b(B\x1b)B\x1b*B\x1b+B\x0f";                               // ASCII in G0-G3, G0 shifted in
constexpr std::string_view kMargins = "\x1b[?6l\x1b[r\x1b[?69l";  // no origin mode, scroll region or margins
constexpr std::string_view kReportsAndKeys =
    "\x1b[?9l\x1b[?1000l\x1b[?1001l\x1b[?1002l\x1b[?1003l"  // no mouse reporting,
    "\x1b[?1005l\x1b[?1006l\x1b[?1015l\x1b[?1016l"          // in no form,
    "\x1b[?1004l\x1b[?2004l"                                // no focus reports, no bracketed paste,
    "\x1b>\x1b[?1l\x1b[?5l";                                // numeric keypad, normal cursor keys and video
constexpr std::string_view kAlternateScreen = "\x1b[?1049h";
// Hidden cursor, no autowrap, and mouse reporting in the SGR form, asked for
// from the most widely carried mode up: clicks (1000), then drags (1002), then
// any motion (1003). A terminal without the motion modes (PuTTY has no 1003)
// still reports clicks.
constexpr std::string_view kShellModes = "\x1b[?25l\x1b[?7l\x1b[?1006h\x1b[?1000h\x1b[?1002h\x1b[?1003h";
// A plain screen after a child: its scroll region and margins go, the cursor
// kept where the child left it; autowrap on and the cursor shown.
constexpr std::string_view kPlainMargins = "\0337\x1b[r\x1b[?69l\0338";  // ESC 7 ... ESC 8
constexpr std::string_view kPlainModes = "\x1b[?7h\x1b[?25h";

enum Taken : int { kNotTaken, kPlain, kFull };

// The signals whose handlers reach the terminal: the endings (the terminal
// given back, then the default action), and the rest (resize, stop, continue,
// and the two that stop a program in the background by default).
constexpr std::array kEndingSignals = {SIGTERM, SIGHUP, SIGINT,  SIGQUIT, SIGSEGV, SIGBUS,
                                       SIGFPE,  SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr std::array kOtherSignals = {SIGWINCH, SIGTSTP, SIGCONT, SIGTTIN, SIGTTOU};
constexpr auto kHandledSignals = [] {
  std::array<int, kEndingSignals.size() + kOtherSignals.size()> all{};
  std::size_t i = 0;
  for (int sig : kEndingSignals) all[i++] = sig;
  for (int sig : kOtherSignals) all[i++] = sig;
  return all;
}();

// A window-size request, ready to be written from a signal handler.
struct SizeRequest {
  char bytes[32] = {};
  std::size_t size = 0;
};

// The signal handlers need to reach the terminal: this is the one piece of
// process-wide state, written before any handler is installed (apart from the
// size requests, which are written to the slot not in use and then published).
struct SignalState {
  int out_fd = -1;
  int in_fd = -1;
  termios saved{};
  termios raw{};
  std::atomic<int> taken{kNotTaken};
  std::atomic<bool> resize{false};
  std::atomic<bool> stop{false};
  std::atomic<bool> continued{false};
  int wake[2] = {-1, -1};
  SizeRequest leave_size[2];  // asks for the size the terminal had when taken
  SizeRequest enter_size[2];  // asks for the size the program wants
  std::atomic<int> size_slot{0};
  // Without an alternate screen the last frame stays: the cursor goes below it.
  std::atomic<bool> no_alternate_screen{false};
  // The primary device attributes were asked for and their answer has not been
  // read yet; `answer_scan` is how far the bytes read so far have come into it.
  std::atomic<bool> answer_due{false};
  int answer_scan = 0;
  // The handlers found when the terminal was taken, put back when it is released.
  struct sigaction previous[kHandledSignals.size()] = {};
};
SignalState g_state;

void WriteAll(std::initializer_list<std::string_view> parts) {
  std::string bytes;
  for (std::string_view p : parts) bytes += p;
  kv::WriteAll(g_state.out_fd, bytes);
}

// Follows the bytes read through the answer to the primary device attributes
// (ESC [ ? digits and semicolons c); true once it has ended.
bool AnswerEnds(std::string_view bytes) {
  int& state = g_state.answer_scan;
  for (char c : bytes) {
    if (state == 3 && ((c >= '0' && c <= '9') || c == ';')) continue;
    if (state == 3 && c == 'c') {
      state = 0;
      return true;
    }
    if (state == 1 && c == '[') {
      state = 2;
    } else if (state == 2 && c == '?') {
      state = 3;
    } else {
      state = c == '\x1b' ? 1 : 0;
    }
  }
  return false;
}

// An answer still on its way would land on the user's command line once the
// terminal is back in cooked mode: it is read and dropped first, for at most
// kAnswerWaitMs. Async-signal-safe: poll, read and clock_gettime.
constexpr long kAnswerWaitMs = 1000;
long NowMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}
void DropDueAnswer() {
  if (!g_state.answer_due.exchange(false)) return;
  const long deadline = NowMs() + kAnswerWaitMs;
  char buf[256];
  for (long now = NowMs(); now < deadline; now = NowMs()) {
    pollfd p{g_state.in_fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(deadline - now));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (p.revents & POLLIN) == 0) break;
    const ssize_t n = ::read(g_state.in_fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (AnswerEnds(std::string_view(buf, static_cast<std::size_t>(n)))) break;
  }
}

// Async-signal-safe: fixed bytes, prepared bytes, the due answer dropped and tcsetattr.
void GiveBack() {
  const int was = g_state.taken.exchange(kNotTaken);
  if (was == kFull) {
    kv::WriteAll(g_state.out_fd, {kLeaveSequence, sizeof kLeaveSequence - 1});
    if (g_state.no_alternate_screen) {
      constexpr char kBelowTheFrame[] = "\x1b[999;1H\r\n";
      kv::WriteAll(g_state.out_fd, {kBelowTheFrame, sizeof kBelowTheFrame - 1});
    }
    const SizeRequest& size = g_state.leave_size[g_state.size_slot.load()];
    kv::WriteAll(g_state.out_fd, {size.bytes, size.size});
  }
  if (was != kNotTaken) {
    const int saved_errno = errno;
    DropDueAnswer();
    errno = saved_errno;
  }
  if (was != kNotTaken) ::tcsetattr(g_state.in_fd, TCSADRAIN, &g_state.saved);
}

// Raw keys, and for the full screen the alternate screen in the shell's modes
// at the size the program wants. `again`: the terminal is still on the
// alternate screen (continued after a stop from elsewhere), whose switch
// would save the cursor anew.
void Take(Taken how, bool again = false) {
  g_state.taken = how;
  ::tcsetattr(g_state.in_fd, TCSADRAIN, &g_state.raw);
  if (how == kFull && again) {
    WriteAll({kPenAndCharsets, kMargins, kReportsAndKeys, kShellModes});
  } else if (how == kFull) {
    const SizeRequest& size = g_state.enter_size[g_state.size_slot.load()];
    WriteAll({kPenAndCharsets, kAlternateScreen, kPenAndCharsets, kMargins, kReportsAndKeys, kShellModes,
              std::string_view(size.bytes, size.size)});
  } else {
    WriteAll({kPlainMargins, kPenAndCharsets, kReportsAndKeys, kPlainModes});
  }
}

// CSI 8 ; rows ; columns t, or nothing for a size not known.
SizeRequest SizeRequestFor(int rows, int columns) {
  SizeRequest r;
  if (rows <= 0 || columns <= 0 || rows > 9999 || columns > 9999) return r;
  const int n = std::snprintf(r.bytes, sizeof r.bytes, "\x1b[8;%d;%dt", rows, columns);
  r.size = n > 0 ? static_cast<std::size_t>(n) : 0;
  return r;
}

void Wake() {
  int saved_errno = errno;
  char b = 1;
  [[maybe_unused]] ssize_t n = ::write(g_state.wake[1], &b, 1);
  errno = saved_errno;
}

void OnEnding(int sig) {
  GiveBack();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void OnResize(int) {
  g_state.resize = true;
  Wake();
}

// A stop is only noted: the program hands the terminal back and stops at its
// next look at the terminal (TakeRedraw).
void OnStop(int) {
  g_state.stop = true;
  Wake();
}

// Continued after a stop that was not the program's own (SIGSTOP, or a stop
// while it waited for the foreground): the user's shell may have changed the
// terminal's modes meanwhile.
void OnContinue(int) {
  if (g_state.taken.load() != kNotTaken) g_state.continued = true;
  Wake();
}

void InstallHandlers() {
  for (std::size_t i = 0; i < kHandledSignals.size(); ++i)
    ::sigaction(kHandledSignals[i], nullptr, &g_state.previous[i]);
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnEnding;
  sa.sa_flags = SA_RESETHAND;
  for (int sig : kEndingSignals) ::sigaction(sig, &sa, nullptr);
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = OnResize;
  ::sigaction(SIGWINCH, &sa, nullptr);
  sa.sa_handler = OnStop;
  ::sigaction(SIGTSTP, &sa, nullptr);
  sa.sa_handler = OnContinue;
  ::sigaction(SIGCONT, &sa, nullptr);
  // Started in the background, the program waits, stopped, until it has the
  // foreground (the system stops it when it first sets the terminal's modes).
  sa.sa_handler = SIG_DFL;
  ::sigaction(SIGTTIN, &sa, nullptr);
  ::sigaction(SIGTTOU, &sa, nullptr);
  // Once a process: a second registration would run it twice.
  [[maybe_unused]] static const bool at_exit = std::atexit(GiveBack) == 0;
}

// The process-wide state as before the terminal was taken: the handlers found
// then put back first, so that none of ours runs on what is cleared after.
void Release() {
  for (std::size_t i = 0; i < kHandledSignals.size(); ++i)
    ::sigaction(kHandledSignals[i], &g_state.previous[i], nullptr);
  for (int& fd : g_state.wake) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  g_state.resize = false;
  g_state.stop = false;
  g_state.continued = false;
  g_state.leave_size[0] = g_state.leave_size[1] = SizeRequest{};
  g_state.enter_size[0] = g_state.enter_size[1] = SizeRequest{};
  g_state.size_slot = 0;
  g_state.no_alternate_screen = false;
  g_state.answer_due = false;
  g_state.answer_scan = 0;
  g_state.in_fd = -1;
  g_state.out_fd = -1;
}

}  // namespace

std::string NoTerminalReason(const Environment& env) {
  std::string reason = "standard input and output must be a terminal";
  // Started by sshd for a command: ssh gives it a terminal only when asked.
  if (!EnvironmentValue(env, "SSH_CONNECTION").empty() || !EnvironmentValue(env, "SSH_CLIENT").empty())
    reason += " (over ssh, ask for one: ssh -t)";
  return reason;
}

bool HasTerminal() { return ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO); }

std::unique_ptr<TerminalDevice> TerminalDevice::Open(std::string& error) {
  if (!HasTerminal()) {
    error = NoTerminalReason(ProcessEnvironment());
    return nullptr;
  }
  return OpenOn(STDIN_FILENO, STDOUT_FILENO, error);
}

std::unique_ptr<TerminalDevice> TerminalDevice::OpenOn(int in_fd, int out_fd, std::string& error) {
  if (!::isatty(in_fd) || !::isatty(out_fd)) {
    error = "input and output must be a terminal";
    return nullptr;
  }
  if (g_state.out_fd >= 0) {
    error = "the terminal is already in use";
    return nullptr;
  }
  termios saved{};
  if (::tcgetattr(in_fd, &saved) != 0) {
    error = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
    return nullptr;
  }
  if (::pipe2(g_state.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return nullptr;
  }
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  g_state.in_fd = in_fd;
  g_state.out_fd = out_fd;
  g_state.saved = saved;
  g_state.raw = raw;
  InstallHandlers();
  return std::unique_ptr<TerminalDevice>(new TerminalDevice(in_fd, out_fd));
}

void GiveTerminalBack() { GiveBack(); }

TerminalDevice::TerminalDevice(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {
  Size(start_rows_, start_columns_);
}

TerminalDevice::~TerminalDevice() {
  Leave();
  Release();
}

void TerminalDevice::SetAlternateScreen(bool available) { g_state.no_alternate_screen = !available; }

void TerminalDevice::AskForSize(int rows, int columns) {
  const SizeRequest request = SizeRequestFor(rows, columns);
  Write(std::string_view(request.bytes, request.size));
  const bool as_found = rows == start_rows_ && columns == start_columns_;
  const int slot = 1 - g_state.size_slot.load();
  g_state.leave_size[slot] = as_found ? SizeRequest{} : SizeRequestFor(start_rows_, start_columns_);
  g_state.enter_size[slot] = as_found ? SizeRequest{} : request;
  g_state.size_slot.store(slot);
}

void TerminalDevice::Enter() {
  if (g_state.taken.load() != kFull) Take(kFull);
}

void TerminalDevice::EnterPlain() {
  if (g_state.taken.load() != kPlain) Take(kPlain);
}

void TerminalDevice::Leave() { GiveBack(); }

void TerminalDevice::Write(std::string_view bytes) { kv::WriteAll(out_fd_, bytes); }

void TerminalDevice::WriteQueries(std::string_view queries) {
  g_state.answer_scan = 0;
  g_state.answer_due = true;
  Write(queries);
}

void TerminalDevice::Size(int& rows, int& columns) const {
  winsize ws{};
  if (::ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    columns = ws.ws_col;
  } else {
    rows = 0;
    columns = 0;
  }
}

void TerminalDevice::DiscardInput() { ::tcflush(in_fd_, TCIFLUSH); }

void TerminalDevice::PixelSize(int& width, int& height) const {
  winsize ws{};
  if (::ioctl(out_fd_, TIOCGWINSZ, &ws) == 0) {
    width = ws.ws_xpixel;
    height = ws.ws_ypixel;
  } else {
    width = height = 0;
  }
}

int TerminalDevice::WakeFd() const { return g_state.wake[0]; }

std::string TerminalDevice::ReadAvailable() {
  std::string out;
  char drain[64];
  while (::read(g_state.wake[0], drain, sizeof drain) > 0) {
  }
  char buf[4096];
  for (;;) {
    pollfd p{in_fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) break;
    if ((p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) break;
    ssize_t n = ::read(in_fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (n < 0 && errno != EAGAIN)) {
      hung_up_ = true;
      break;
    }
    if (n < 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    if (g_state.answer_due.load() && AnswerEnds(std::string_view(buf, static_cast<std::size_t>(n))))
      g_state.answer_due = false;
    if (static_cast<std::size_t>(n) < sizeof buf) break;
  }
  return out;
}

bool TerminalDevice::TakeResize() { return g_state.resize.exchange(false); }
bool TerminalDevice::TakeRedraw() {
  bool redraw = false;
  if (g_state.stop.exchange(false)) {
    const int how = g_state.taken.load();
    GiveBack();
    StopJob();
    if (how != kNotTaken) Take(static_cast<Taken>(how));
    redraw = true;
  }
  if (g_state.continued.exchange(false)) {
    const int how = g_state.taken.load();
    if (how != kNotTaken) Take(static_cast<Taken>(how), true);
    redraw = true;
  }
  return redraw;
}

}  // namespace kv
