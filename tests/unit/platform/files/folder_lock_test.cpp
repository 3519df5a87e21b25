#include "platform/files/folder_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/temp_dir.h"

namespace kv {
namespace {

TEST(FolderLock, OneHolderAtATimeAndTheFileStays) {
  test::TempDir dir;
  {
    FolderLock first = FolderLock::Take(dir.path(), ".lock");
    ASSERT_EQ(first.state(), FolderLock::State::kHeld);
    // flock(2) locks belong to the open file: a second open, even in this process, is refused.
    EXPECT_EQ(FolderLock::Take(dir.path(), ".lock").state(), FolderLock::State::kBusy);
    struct stat st {};
    ASSERT_EQ(::stat((dir / ".lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777 & ~0644, 0u);
  }
  EXPECT_TRUE(std::filesystem::exists(dir / ".lock"));
  EXPECT_EQ(FolderLock::Take(dir.path(), ".lock").state(), FolderLock::State::kHeld);
}

TEST(FolderLock, NoFolderMeansNoLock) {
  test::TempDir dir;
  const FolderLock lock = FolderLock::Take(dir / "missing", ".lock");
  EXPECT_EQ(lock.state(), FolderLock::State::kUnavailable);
  EXPECT_EQ(lock.error(), ENOENT);
}

}  // namespace
}  // namespace kv
