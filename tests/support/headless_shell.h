// The shell's state on a headless console, for the tests of the shell's
// procedures.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "shell/shell_state.h"
#include "tests/support/headless_windows.h"

namespace kv::test {

// A fixture with the shell's state on a headless console, drawing without pauses.
class HeadlessShell : public ::testing::Test {
 protected:
  HeadlessShell() : console_(Console::Headless()), shell_(*console_) { shell_.windows.SetPaced(false); }
  // The screen as it was when the program waited for a key the script did not have.
  const TextScreen& Seen() { return console_->ScreenWhenExhausted(); }

  std::unique_ptr<Console> console_;
  ShellState shell_;
};

}  // namespace kv::test
