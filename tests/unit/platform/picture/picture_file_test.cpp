#include "platform/picture/picture_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace kv {
namespace {

// The header of a 16-colour picture in one plane.
std::string PcxHeader(int width, int height) {
  std::string h(128, '\0');
  h[0] = 0x0A, h[1] = 5, h[2] = 1, h[3] = 4;
  h[8] = static_cast<char>((width - 1) & 0xFF), h[9] = static_cast<char>((width - 1) >> 8);
  h[10] = static_cast<char>((height - 1) & 0xFF), h[11] = static_cast<char>((height - 1) >> 8);
  for (int i = 0; i < 48; ++i) h[16 + static_cast<std::size_t>(i)] = static_cast<char>(i * 5);
  h[65] = 1;
  const int bpl = (width * 4 + 7) / 8;
  h[66] = static_cast<char>(bpl & 0xFF), h[67] = static_cast<char>(bpl >> 8);
  return h;
}

// A picture of 16 colours, stripes of one pixel.
std::string SmallPcx(int width = 16, int height = 2) {
  const int bpl = (width * 4 + 7) / 8;
  std::string data;
  for (int y = 0; y < height; ++y) {
    for (int b = 0; b < bpl; ++b) data += "\xC1\x01";  // each byte as a run of one: indices 0, 1
  }
  return PcxHeader(width, height) + data;
}

TEST(LoadPictureFile, ReadsAPlainFileByItsDosName) {
  test::TempDir dir;
  dir.Write("LOGOWYRN.PCX", SmallPcx());
  const PictureLoad load = LoadPictureFile(dir.path(), "logowyrn.pcx", 60, 20);
  ASSERT_TRUE(load.picture) << load.why;
  EXPECT_EQ(load.picture->width, 16);
  EXPECT_EQ(load.picture->height, 2);
  // Read again, the file as it is now.
  dir.Write("LOGOWYRN.PCX", SmallPcx(8, 3));
  std::shared_ptr<const Picture> changed = LoadPictureFile(dir.path(), "logowyrn.pcx", 60, 20).picture;
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->width, 8);
  EXPECT_EQ(changed->height, 3);
}

TEST(LoadPictureFile, AnythingButAPlainPictureGivesNone) {
  test::TempDir dir;
  ASSERT_EQ(::mkdir((dir / "dir.pcx").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo.pcx").c_str(), 0644), 0);  // nobody writes it: must not wait
  std::filesystem::create_symlink("/dev/zero", dir / "zero.pcx");
  dir.Write("link-target.pcx", SmallPcx());
  std::filesystem::create_symlink(dir / "link-target.pcx", dir / "link.pcx");
  dir.Write("text.pcx", "not a picture at all, and long enough to hold a header..." + std::string(100, 'x'));
  dir.Write("empty.pcx", "");
  for (const char* name :
       {"dir.pcx", "fifo.pcx", "zero.pcx", "link.pcx", "text.pcx", "empty.pcx", "gone.pcx"}) {
    const PictureLoad load = LoadPictureFile(dir.path(), name, 60, 20);
    EXPECT_FALSE(load.picture) << name;
    EXPECT_FALSE(load.why.empty()) << name;
  }
}

TEST(LoadPictureFile, AHugeDeclaredPictureIsReducedToTheCells) {
  test::TempDir dir;
  // 8000 x 8000 in 16 colours, its data ending after the first line.
  dir.Write("big.pcx", PcxHeader(8000, 8000) + std::string(4000, '\x12'));
  const PictureLoad load = LoadPictureFile(dir.path(), "big.pcx", 60, 20);
  ASSERT_TRUE(load.picture) << load.why;
  const std::shared_ptr<const Picture>& p = load.picture;
  EXPECT_LE(p->width, 60 * kPictureCellWidth);
  EXPECT_LE(p->height, 20 * kPictureCellHeight);
  EXPECT_EQ(p->width, p->height);  // the shape is kept
}

}  // namespace
}  // namespace kv
