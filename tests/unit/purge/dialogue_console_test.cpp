/*
 * Checks what a console writes to its descriptor, byte for byte, and when. Lines and prompts are
 * queued, sent by a flush, a read or the finish, and then compared with the file's content. The
 * last test uses descriptors that refuse writes and checks that the error stays.
 */
#include "purge/dialogue_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/files/dos_file.h"
#include "tests/support/temp_dir.h"

namespace kv {
namespace {

using test::TempDir;

// dir_ must be declared before file_: the constructor opens OUT inside it, and members are built
// in the order they are declared.
class ConsoleTest : public ::testing::Test {
 protected:
  ConsoleTest() : file_(::open((dir_ / "OUT").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)) {}
  std::string Written() const { return dir_.Read("OUT"); }
  TempDir dir_;
  FileHandle file_;
};

TEST_F(ConsoleTest, LineBreakBeforeEachLine) {
  DialogueConsole con(file_.get());
  con.WriteLine("one");
  con.WriteLine("two");
  ASSERT_TRUE(con.Flush());
  EXPECT_EQ(Written(), "one\r\ntwo");  // the first line starts where the cursor is; the last stays open
  ASSERT_TRUE(con.Finish());
  EXPECT_EQ(Written(), "one\r\ntwo\r\n");
  ASSERT_TRUE(con.Finish());
  EXPECT_EQ(Written(), "one\r\ntwo\r\n");  // nothing is open any more
}

// The user's Enter moves the cursor to a new line, so after AnswerRead the console writes no break
// of its own: "next" follows "ask?" directly in the file.
TEST_F(ConsoleTest, PromptWaitsOnItsLineAndTheEchoEndsIt) {
  DialogueConsole con(file_.get());
  con.WriteLine("head");
  con.WritePrompt("ask?");
  ASSERT_TRUE(con.PrepareRead());
  EXPECT_EQ(Written(), "head\r\nask?");  // sent before the read, cursor after the prompt
  con.AnswerRead();
  con.WriteLine("next");
  ASSERT_TRUE(con.Finish());
  EXPECT_EQ(Written(), "head\r\nask?next\r\n");
}

// Unlike after a prompt, a CR LF is written here, and just one over the whole run of calls.
TEST_F(ConsoleTest, ReadAfterAPlainLineEndsThatLine) {
  DialogueConsole con(file_.get());
  con.WriteLine("text");
  ASSERT_TRUE(con.PrepareRead());
  con.AnswerRead();
  ASSERT_TRUE(con.Finish());
  EXPECT_EQ(Written(), "text\r\n");
}

TEST_F(ConsoleTest, OtherBytesShowAsTheirGlyphs) {
  DialogueConsole con(file_.get());
  // The length is given because the text holds a NUL. The bytes come out as code page 437 glyphs
  // in UTF-8; ESC becomes an arrow, so the sequence cannot clear the screen.
  con.WriteLine(std::string("A\x1b[2J\x07\x00\x82\xdb\x7f", 10));
  ASSERT_TRUE(con.Finish());
  EXPECT_EQ(Written(), "A\u2190[2J\u2022 \u00e9\u2588\u2302\r\n");
}

TEST(ConsoleFailure, WriteFailuresAreKept) {
  struct Case {
    const char* what;
    int fd;
    int error;
  };
  FileHandle full(::open("/dev/full", O_WRONLY));
  TempDir dir;
  FileHandle read_only(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
  // The cases hold bare descriptors, so the handles above must outlive the loop. The directory
  // opens for reading, hence EBADF on a write; 1000 is taken to be a number not in use.
  const Case cases[] = {
      {"disk full", full.get(), ENOSPC}, {"closed", 1000, EBADF}, {"directory", read_only.get(), EBADF}};
  for (const Case& c : cases) {
    DialogueConsole con(c.fd);
    con.WriteLine("x");
    EXPECT_FALSE(con.PrepareRead()) << c.what;
    EXPECT_EQ(con.error(), c.error) << c.what;
    con.WriteLine("y");
    EXPECT_FALSE(con.Finish()) << c.what;  // stays failed
  }
}

}  // namespace
}  // namespace kv
