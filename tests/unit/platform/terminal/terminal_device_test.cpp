#include "platform/terminal/terminal_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "tests/support/fake_environment.h"

namespace kv {
namespace {

// A pseudo-terminal: the device works on its terminal side; what it writes is
// read from the other side, so that no write waits.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    controller_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (controller_ < 0 || ::grantpt(controller_) != 0 || ::unlockpt(controller_) != 0) return;
    const char* name = ::ptsname(controller_);
    if (name) terminal_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~PseudoTerminal() {
    if (terminal_ >= 0) ::close(terminal_);
    if (controller_ >= 0) ::close(controller_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool Ready() const { return controller_ >= 0 && terminal_ >= 0; }
  int Terminal() const { return terminal_; }
  void Drain() const {
    char buf[4096];
    pollfd p{controller_, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) && ::read(controller_, buf, sizeof buf) > 0) {
    }
  }
  // Bytes the terminal sends: its answers, the user's keys.
  void Send(std::string_view bytes) const {
    ASSERT_EQ(::write(controller_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What waits to be read on the terminal side (raw mode), without waiting.
  std::string Pending() const {
    std::string out;
    char buf[256];
    pollfd p{terminal_, POLLIN, 0};
    while (::poll(&p, 1, 100) > 0 && (p.revents & POLLIN)) {
      const ssize_t n = ::read(terminal_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  void MakeRaw() const {
    termios t{};
    ASSERT_EQ(::tcgetattr(terminal_, &t), 0);
    ::cfmakeraw(&t);
    ASSERT_EQ(::tcsetattr(terminal_, TCSANOW, &t), 0);
  }
  bool Canonical() const {
    termios t{};
    return ::tcgetattr(terminal_, &t) == 0 && (t.c_lflag & ICANON) != 0;
  }

 private:
  int controller_ = -1;
  int terminal_ = -1;
};

void (*HandlerOf(int sig))(int) {
  struct sigaction now {};
  ::sigaction(sig, nullptr, &now);
  return now.sa_handler;
}

// Closing the device gives the terminal and the process's signal handlers
// back as found, and the next open takes them again and works.
TEST(TerminalDevice, OpensAgainOnceClosed) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.Ready());
  const auto winch_before = HandlerOf(SIGWINCH), term_before = HandlerOf(SIGTERM);
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    std::string error;
    std::unique_ptr<TerminalDevice> device = TerminalDevice::OpenOn(pty.Terminal(), pty.Terminal(), error);
    ASSERT_TRUE(device) << error;
    std::string second_error;
    EXPECT_FALSE(TerminalDevice::OpenOn(pty.Terminal(), pty.Terminal(), second_error));
    EXPECT_EQ(second_error, "the terminal is already in use");
    EXPECT_NE(HandlerOf(SIGWINCH), winch_before);

    device->Enter();
    pty.Drain();
    EXPECT_FALSE(pty.Canonical());
    // The resize handler reaches this device's wake pipe.
    ASSERT_EQ(::raise(SIGWINCH), 0);
    pollfd wake{device->WakeFd(), POLLIN, 0};
    EXPECT_EQ(::poll(&wake, 1, 1000), 1);
    EXPECT_TRUE(device->TakeResize());
    EXPECT_FALSE(device->TakeResize());

    device.reset();
    pty.Drain();
    EXPECT_TRUE(pty.Canonical());
    EXPECT_EQ(HandlerOf(SIGWINCH), winch_before);
    EXPECT_EQ(HandlerOf(SIGTERM), term_before);
  }
}

// The answer to the device-attributes query, when the terminal is given back
// before it was read (a program that ends at once), is waited for, read and
// dropped: it never reaches what reads the terminal next. Once read, nothing
// is waited for and keys typed after it stay for the next reader.
TEST(TerminalDevice, GivingBackDropsTheAnswerStillDue) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.Ready());
  pty.MakeRaw();  // so that what is left is seen without a line end
  constexpr std::string_view kAnswer = "\x1b[?62;4;22c";
  for (const bool read_first : {false, true}) {
    SCOPED_TRACE(read_first ? "answer read" : "answer still due");
    std::string error;
    std::unique_ptr<TerminalDevice> device = TerminalDevice::OpenOn(pty.Terminal(), pty.Terminal(), error);
    ASSERT_TRUE(device) << error;
    device->Enter();
    device->WriteQueries("\x1b[c");
    pty.Drain();
    if (read_first) {
      pty.Send(kAnswer);
      std::string got;
      for (int i = 0; i < 100 && got.size() < kAnswer.size(); ++i) {
        pollfd p{device->InputFd(), POLLIN, 0};
        ::poll(&p, 1, 20);
        got += device->ReadAvailable();
      }
      EXPECT_EQ(got, kAnswer);
      pty.Send("x");
      device.reset();
      EXPECT_EQ(pty.Pending(), "x");
    } else {
      // The answer comes in two pieces, after the program has begun to end.
      std::thread terminal([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pty.Send(kAnswer.substr(0, 5));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pty.Send(kAnswer.substr(5));
      });
      device.reset();
      terminal.join();
      EXPECT_EQ(pty.Pending(), "");
    }
    pty.Drain();
  }
}

TEST(TerminalDevice, RefusesWhatIsNotATerminal) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string error;
  EXPECT_FALSE(TerminalDevice::OpenOn(fds[0], fds[1], error));
  EXPECT_EQ(error, "input and output must be a terminal");
  ::close(fds[0]);
  ::close(fds[1]);
}

// Without a terminal the reason says so, and over ssh how to get one.
TEST(TerminalDevice, NoTerminalReason) {
  const std::string plain = "standard input and output must be a terminal";
  const std::string over_ssh = plain + " (over ssh, ask for one: ssh -t)";
  struct ReasonCase {
    std::map<std::string, std::string> vars;
    std::string reason;
  } cases[] = {
      {{}, plain},
      {{{"SSH_CONNECTION", "127.0.0.1 50000 127.0.0.1 22"}}, over_ssh},
      {{{"SSH_CLIENT", "127.0.0.1 50000 22"}}, over_ssh},
      {{{"SSH_CONNECTION", ""}, {"SSH_CLIENT", ""}}, plain},
  };
  for (const ReasonCase& c : cases) EXPECT_EQ(NoTerminalReason(test::FakeEnvironment(c.vars)), c.reason);
}

}  // namespace
}  // namespace kv
