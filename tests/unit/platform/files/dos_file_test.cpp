#include "platform/files/dos_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/base/dos_error.h"
#include "tests/support/temp_dir.h"

namespace kv {
namespace {

using test::TempDir;

TEST(ResolveDosName, ExactMatchFirstThenAnyCase) {
  TempDir dir;
  dir.Write("readme.txt", "a");
  dir.Write("JOB1.XYZ", "b");
  dir.Write("job1.xyz", "c");
  EXPECT_EQ(ResolveDosName(dir.path(), "readme.txt").host_name, "readme.txt");
  EXPECT_EQ(ResolveDosName(dir.path(), "README.TXT").host_name, "readme.txt");
  EXPECT_EQ(ResolveDosName(dir.path(), "job1.xyz").host_name, "job1.xyz");
  EXPECT_EQ(ResolveDosName(dir.path(), "Job1.Xyz").host_name, "JOB1.XYZ");  // first in name order
  ResolvedName missing = ResolveDosName(dir.path(), "NONE.TXT");
  EXPECT_EQ(missing.error, DosError::kFileNotFound);
  EXPECT_EQ(missing.host_name, "NONE.TXT");
}

TEST(ResolveDosName, FinalDotMeansNoExtension) {
  TempDir dir;
  dir.Write("readme", "a");
  ResolvedName r = ResolveDosName(dir.path(), "README.");
  EXPECT_EQ(r.error, DosError::kNone);
  EXPECT_EQ(r.host_name, "readme");
}

TEST(ResolveDosName, NamesThatLeaveTheDirectoryNameNothing) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  dir.Write("sub/A.TXT", "a");
  using namespace std::string_view_literals;
  for (std::string_view name :
       {"sub/A.TXT"sv, "sub\\A.TXT"sv, "C:A.TXT"sv, "../x"sv, "."sv, ".."sv, ""sv, "A\0B"sv}) {
    EXPECT_EQ(ResolveDosName(dir.path(), name).error, DosError::kPathNotFound) << name;
  }
}

TEST(IsReadOnly, OwnerWriteBitDecidesEvenForRoot) {
  TempDir dir;
  dir.Write("A", "x");
  EXPECT_FALSE(IsReadOnly(dir / "A"));
  ::chmod((dir / "A").c_str(), 0444);
  EXPECT_TRUE(IsReadOnly(dir / "A"));
}

TEST(OpenExistingFile, ModesAndReadOnly) {
  TempDir dir;
  dir.Write("RW.DAT", "x");
  dir.Write("RO.DAT", "x");
  ::chmod((dir / "RO.DAT").c_str(), 0444);

  OpenedFile rw = OpenExistingFile(dir.path(), "rw.dat", OpenMode::kReadWriteIfAllowed);
  ASSERT_EQ(rw.error, DosError::kNone);
  EXPECT_TRUE(rw.writable);
  EXPECT_FALSE(rw.read_only);

  OpenedFile ro = OpenExistingFile(dir.path(), "RO.DAT", OpenMode::kReadWriteIfAllowed);
  ASSERT_EQ(ro.error, DosError::kNone);
  EXPECT_FALSE(ro.writable);
  EXPECT_TRUE(ro.read_only);

  EXPECT_EQ(OpenExistingFile(dir.path(), "RO.DAT", OpenMode::kReadWrite).error, DosError::kAccessDenied);
  EXPECT_EQ(OpenExistingFile(dir.path(), "NONE", OpenMode::kRead).error, DosError::kFileNotFound);
}

TEST(OpenExistingFile, OnlyPlainFilesOpen) {
  TempDir dir;
  std::filesystem::create_directory(dir / "ADIR");
  ASSERT_EQ(::mkfifo((dir / "FIFO").c_str(), 0644), 0);
  dir.Write("REAL", "x");
  std::filesystem::create_symlink(dir / "REAL", dir / "LINK");
  for (const char* name : {"ADIR", "FIFO", "LINK"}) {
    EXPECT_EQ(OpenExistingFile(dir.path(), name, OpenMode::kRead).error, DosError::kAccessDenied) << name;
  }
  EXPECT_EQ(OpenExistingFile("/dev", "null", OpenMode::kRead).error, DosError::kAccessDenied);
}

TEST(OpenOrCreateFile, CreatesEmptyUnderTheGivenName) {
  TempDir dir;
  OpenedFile f = OpenOrCreateFile(dir.path(), "PURGE1.TMP");
  ASSERT_EQ(f.error, DosError::kNone);
  EXPECT_TRUE(std::filesystem::exists(dir / "PURGE1.TMP"));
  EXPECT_EQ(std::filesystem::file_size(dir / "PURGE1.TMP"), 0u);
  dir.Write("purge2.tmp", "keep");
  OpenedFile g = OpenOrCreateFile(dir.path(), "PURGE2.TMP");
  ASSERT_EQ(g.error, DosError::kNone);
  EXPECT_EQ(g.host_name, "purge2.tmp");
  EXPECT_EQ(dir.Read("purge2.tmp"), "keep");
}

TEST(DeleteFile, RefusesReadOnlyAndReplacedFiles) {
  TempDir dir;
  dir.Write("A", "x");
  OpenedFile a = OpenExistingFile(dir.path(), "A", OpenMode::kRead);
  ASSERT_EQ(a.error, DosError::kNone);

  ::chmod((dir / "A").c_str(), 0444);
  EXPECT_EQ(DeleteFile(dir.path(), "A", a.identity), DosError::kAccessDenied);
  EXPECT_TRUE(std::filesystem::exists(dir / "A"));
  ::chmod((dir / "A").c_str(), 0644);

  // Replaced by another file of the same name: not deleted.
  dir.Write("B", "other");
  std::filesystem::rename(dir / "B", dir / "A");
  EXPECT_EQ(DeleteFile(dir.path(), "A", a.identity), DosError::kAccessDenied);
  EXPECT_EQ(dir.Read("A"), "other");

  OpenedFile again = OpenExistingFile(dir.path(), "A", OpenMode::kRead);
  EXPECT_EQ(DeleteFile(dir.path(), "A", again.identity), DosError::kNone);
  EXPECT_FALSE(std::filesystem::exists(dir / "A"));
  EXPECT_EQ(DeleteFile(dir.path(), "A", again.identity), DosError::kFileNotFound);
}

// Another process exchanging the job file's name with a read-only file's
// over and over while the job file is deleted: what goes is the file shown,
// or nothing (refused); never the read-only file.
TEST(DeleteFile, RemovesTheFileCheckedWhateverRenamesRunBeside) {
  int deleted = 0, refused = 0;
  for (int run = 0; run < 200; ++run) {
    TempDir dir;
    dir.Write("JOB1.XYZ", "job");
    dir.Write("KEEP.RO", "keep");
    ASSERT_EQ(::chmod((dir / "KEEP.RO").c_str(), 0444), 0);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "KEEP.RO").c_str(), &st), 0);
    const FileIdentity keep{st.st_dev, st.st_ino};
    const OpenedFile job = OpenExistingFile(dir.path(), "JOB1.XYZ", OpenMode::kReadWriteIfAllowed);
    ASSERT_EQ(job.error, DosError::kNone);

    std::atomic<bool> stop{false};
    std::atomic<int> exchanges{0};
    const std::string a = dir / "JOB1.XYZ", b = dir / "KEEP.RO";
    std::thread racer([&] {
      while (!stop) {
        if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++exchanges;
      }
    });
    // One or two exchanges first, so that either file may stand under the job's name.
    while (exchanges < 1 + run % 2) std::this_thread::yield();
    const DosError result = DeleteFile(dir.path(), job.host_name, job.identity, job.writable);
    stop = true;
    racer.join();

    std::vector<FileIdentity> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
      left.push_back({st.st_dev, st.st_ino});
    }
    ASSERT_NE(std::find(left.begin(), left.end(), keep), left.end()) << "run " << run;
    if (result == DosError::kNone) {
      ++deleted;
      EXPECT_EQ(left.size(), 1u) << "run " << run;
    } else {
      ++refused;
      EXPECT_EQ(result, DosError::kAccessDenied) << "run " << run;
      EXPECT_EQ(left.size(), 2u) << "run " << run;  // put back, nothing left under another name
    }
  }
  EXPECT_GT(deleted, 0);
  EXPECT_GT(refused, 0);
}

TEST(PendingError, CodeTextAndFile) {
  PendingError e;
  EXPECT_EQ(e.Code(), DosError::kNone);
  EXPECT_EQ(e.Text(), std::string(80, ' '));
  e.SetFromErrno(ENOENT, "readme.txt");
  EXPECT_EQ(DosErrorNumber(e.Code()), 2);
  EXPECT_EQ(e.Text().substr(0, 14), "File not found");
  EXPECT_EQ(e.Text().size(), 80u);
  EXPECT_EQ(e.File(), "readme.txt");
  e.Clear();
  EXPECT_EQ(e.Code(), DosError::kNone);
  EXPECT_TRUE(e.File().empty());
}

}  // namespace
}  // namespace kv
