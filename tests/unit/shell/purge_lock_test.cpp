#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/files/folder_lock.h"
#include "shell/main_menu.h"
#include "shell/screens/screen_layouts.h"
#include "tests/support/headless_shell.h"
#include "tests/support/temp_dir.h"

namespace kv {
namespace {

// In a folder of its own, as the shell runs in its working folder.
class PurgeLock : public test::HeadlessShell {
 protected:
  PurgeLock() : old_(std::filesystem::current_path()) { std::filesystem::current_path(dir_.path()); }
  ~PurgeLock() override { std::filesystem::current_path(old_); }
  bool Shows(std::string_view text) {
    for (int row = 1; row <= 25; ++row)
      if (test::RowText(Seen(), row).find(text) != std::string::npos) return true;
    return false;
  }
  test::TempDir dir_;
  std::filesystem::path old_;
};

TEST_F(PurgeLock, APurgeHeldElsewhereGetsTheMessageAndRunsNothing) {
  // 2.BAT would leave its mark: it must not run while another purge holds the folder.
  dir_.Write("2.BAT", "echo ran > RAN.TMP\n");
  const FolderLock other = FolderLock::Take(dir_.path(), kPurgeLockFile);
  ASSERT_EQ(other.state(), FolderLock::State::kHeld);
  HeldScreen clear(shell_.windows, ClearScreen());
  EXPECT_THROW(PurgeFiles(shell_, *clear), ScriptExhausted);  // the window waits for its key
  EXPECT_TRUE(Shows("Another user is purging files in this folder."));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "RAN.TMP"));
}

TEST_F(PurgeLock, TheLockIsHeldWhile2BatRunsAndGivenBackAfter) {
  // A program 2.BAT runs tries the lock itself (flock(1)): it must find it taken.
  dir_.Write(
      "PROBE.EXE",
      "#!/bin/sh\nif flock -n .kelvorn-purge.lock true; then echo free; else echo held; fi > STATE.TMP\n");
  std::filesystem::permissions(dir_ / "PROBE.EXE", std::filesystem::perms::owner_all);
  dir_.Write("2.BAT", "@ECHO OFF\r\nPROBE\r\n");
  HeldScreen clear(shell_.windows, ClearScreen());
  PurgeFiles(shell_, *clear);
  EXPECT_EQ(dir_.Read("STATE.TMP"), "held\n");
  EXPECT_EQ(FolderLock::Take(dir_.path(), kPurgeLockFile).state(), FolderLock::State::kHeld);
}

}  // namespace
}  // namespace kv
