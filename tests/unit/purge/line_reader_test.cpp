#include "purge/line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/files/dos_file.h"
#include "tests/support/temp_dir.h"

namespace kv {
namespace {

using test::TempDir;

// Every line's head of width 12, read through a buffer of `buffer` bytes.
std::vector<std::string> Heads(const std::string& bytes, std::size_t buffer, bool& failed) {
  TempDir dir;
  dir.Write("LIST", bytes);
  FileHandle f(::open((dir / "LIST").c_str(), O_RDONLY));
  LineReader reader(f.get(), buffer);
  std::vector<std::string> heads;
  std::string head;
  LineReader::Result r;
  while ((r = reader.Next(12, head)) == LineReader::Result::kLine) heads.push_back(head);
  failed = r == LineReader::Result::kError;
  // The end stays the end.
  EXPECT_NE(reader.Next(12, head), LineReader::Result::kLine);
  return heads;
}

TEST(LineReader, LinesAndTheirData) {
  struct Case {
    std::string bytes;
    std::vector<std::string> heads;
  };
  const std::string pad(12, ' ');
  const Case cases[] = {
      {"", {}},
      {"\n", {pad}},
      {"ABC\n", {"ABC         "}},
      {"ABC", {"ABC         "}},  // the last line needs no LF
      {"ABC\r\nDEF\r\n", {"ABC         ", "DEF         "}},
      {"AB\rCD\nEF", {"AB          ", "EF          "}},  // data ends at a CR, the line at the LF
      {"\r\r\r\n\n", {pad, pad}},
      {"ABCDEFGHIJKLMNOP\nQ", {"ABCDEFGHIJKL", "Q           "}},
      {std::string("A\0B\n", 4), {std::string("A\0B", 3) + std::string(9, ' ')}},
      {std::string(100000, 'x') + "\nJOB", {std::string(12, 'x'), "JOB         "}},
  };
  for (std::size_t buffer : {std::size_t{1}, std::size_t{3}, std::size_t{64 * 1024}}) {
    for (const Case& c : cases) {
      bool failed = true;
      EXPECT_EQ(Heads(c.bytes, buffer, failed), c.heads)
          << '"' << c.bytes.substr(0, 20) << "\" buffer " << buffer;
      EXPECT_FALSE(failed);
    }
  }
}

TEST(LineReader, FailingReadIsAnError) {
  TempDir dir;
  FileHandle d(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
  LineReader reader(d.get());
  std::string head;
  EXPECT_EQ(reader.Next(4, head), LineReader::Result::kError);
  EXPECT_EQ(reader.error(), EISDIR);
}

TEST(LineReader, ReadsOnlyWhatItNeedsFromAPipe) {
  // An answer is taken as soon as its line is complete, before the writer goes on.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  FileHandle in(fds[0]);
  FileHandle out(fds[1]);
  LineReader reader(in.get());
  std::string head;
  ASSERT_EQ(::write(out.get(), "y\n", 2), 2);
  EXPECT_EQ(reader.Next(4, head), LineReader::Result::kLine);
  EXPECT_EQ(head, "y   ");
  ASSERT_EQ(::write(out.get(), "QUIT\n", 5), 5);
  out.reset();
  EXPECT_EQ(reader.Next(4, head), LineReader::Result::kLine);
  EXPECT_EQ(head, "QUIT");
  EXPECT_EQ(reader.Next(4, head), LineReader::Result::kEnd);
}

}  // namespace
}  // namespace kv
