#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/base/dos_error.h"
#include "platform/files/dos_file.h"
#include "tests/support/temp_dir.h"

namespace kv {
namespace {

using test::TempDir;

TEST(DosDirectory, OpensAsOpenExistingFileDoes) {
  TempDir dir;
  dir.Write("JOB1.XYZ", "1");
  dir.Write("job2.xyz", "2");
  dir.Write("Job3.xyz", "3a");
  dir.Write("job3.XYZ", "3b");
  dir.Write("readme", "r");
  std::filesystem::create_directory(dir / "ADIR");
  ASSERT_EQ(::mkfifo((dir / "FIFO").c_str(), 0644), 0);
  std::filesystem::create_symlink(dir / "JOB1.XYZ", dir / "LINK");
  dir.Write("RO.DAT", "ro");
  ::chmod((dir / "RO.DAT").c_str(), 0444);
  const DosDirectory folder(dir.path());
  for (const char* name :
       {"JOB1.XYZ", "job1.xyz", "JOB2.XYZ", "JOB3.XYZ", "README.", "readme", "ADIR", "adir", "FIFO", "LINK",
        "RO.DAT", "NONE", "", ".", "..", "A/B", "C:JOB1.XYZ", "..\\JOB1.XYZ"}) {
    OpenedFile expected = OpenExistingFile(dir.path(), name, OpenMode::kReadWriteIfAllowed);
    OpenedFile got = folder.OpenExisting(name, OpenMode::kReadWriteIfAllowed);
    EXPECT_EQ(got.error, expected.error) << name;
    EXPECT_EQ(got.host_name, expected.host_name) << name;
    EXPECT_EQ(got.identity, expected.identity) << name;
    EXPECT_EQ(got.read_only, expected.read_only) << name;
    EXPECT_EQ(got.writable, expected.writable) << name;
    EXPECT_EQ(got.handle.valid(), expected.error == DosError::kNone) << name;
  }
  EXPECT_EQ(folder.OpenExisting("JOB3.XYZ", OpenMode::kRead).host_name, "Job3.xyz");  // first in name order
}

TEST(DosDirectory, ChangesAfterTheEntriesWereRead) {
  TempDir dir;
  dir.Write("JOB1.XYZ", "upper");
  dir.Write("job1.xyz", "lower");
  dir.Write("GONE.XYZ", "x");
  dir.Write("TURNS", "x");
  const DosDirectory folder(dir.path());
  dir.Write("NEW.XYZ", "new");
  std::filesystem::remove(dir / "JOB1.XYZ");
  std::filesystem::remove(dir / "GONE.XYZ");
  std::filesystem::remove(dir / "TURNS");
  std::filesystem::create_directory(dir / "TURNS");
  std::filesystem::create_directory(dir / "NEWDIR");

  OpenedFile made = folder.OpenExisting("NEW.XYZ", OpenMode::kRead);
  EXPECT_EQ(made.error, DosError::kNone);
  EXPECT_EQ(made.host_name, "NEW.XYZ");
  OpenedFile sibling = folder.OpenExisting("JOB1.XYZ", OpenMode::kRead);
  EXPECT_EQ(sibling.error, DosError::kNone);
  EXPECT_EQ(sibling.host_name, "job1.xyz");
  EXPECT_EQ(folder.OpenExisting("GONE.XYZ", OpenMode::kRead).error, DosError::kFileNotFound);
  EXPECT_EQ(folder.OpenExisting("TURNS", OpenMode::kRead).error, DosError::kAccessDenied);
  EXPECT_EQ(folder.OpenExisting("NEWDIR", OpenMode::kRead).error, DosError::kAccessDenied);
}

TEST(DosDirectory, UnreadableDirectoryFallsBackToTheLookup) {
  TempDir dir;
  const DosDirectory folder(dir / "missing");
  EXPECT_EQ(folder.OpenExisting("A.TXT", OpenMode::kRead).error,
            OpenExistingFile(dir / "missing", "A.TXT", OpenMode::kRead).error);
}

TEST(OpenExistingFile, ReadOnlyFileIsNeverHeldForWriting) {
  TempDir dir;
  dir.Write("RO.DAT", "x");
  ::chmod((dir / "RO.DAT").c_str(), 0444);
  OpenedFile f = OpenExistingFile(dir.path(), "RO.DAT", OpenMode::kReadWriteIfAllowed);
  ASSERT_EQ(f.error, DosError::kNone);
  EXPECT_TRUE(f.read_only);
  EXPECT_FALSE(f.writable);
  EXPECT_EQ(::write(f.handle.get(), "y", 1), -1);  // even for root, who could have opened it for writing
}

TEST(OpenExistingFile, LookingAtAFileLeavesItsAccessTime) {
  TempDir dir;
  dir.Write("JOB.XYZ", std::string(480, 'x'));
  // An access time before the change time: a read would normally bring it up to date.
  const timespec times[2] = {{1000000, 0}, {0, UTIME_OMIT}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "JOB.XYZ").c_str(), times, 0), 0);
  const DosDirectory folder(dir.path());
  OpenedFile f = folder.OpenExisting("JOB.XYZ", OpenMode::kReadWriteIfAllowed);
  ASSERT_EQ(f.error, DosError::kNone);
  // The handle keeps O_NONBLOCK, which changes nothing for a plain file.
  char bytes[80];
  EXPECT_EQ(::pread(f.handle.get(), bytes, sizeof bytes, 160), 80);
  f.handle.reset();
  struct stat st {};
  ASSERT_EQ(::stat((dir / "JOB.XYZ").c_str(), &st), 0);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000);
}

}  // namespace
}  // namespace kv
