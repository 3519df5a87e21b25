#include "platform/terminal/terminal_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <map>
#include <string>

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
