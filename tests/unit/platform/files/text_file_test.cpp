/*
 * Checks reading a text file line by line into a blank-filled record of 255 columns, with the raw
 * byte count and the 1-based file position of each line. Most tests write a file into a temporary
 * folder, open it, call ReadNextLine until it returns false and compare the collected lines;
 * ReadAll and ExpectLines do this for literal contents. The rest cover state that outlives a read:
 * the last record, the rewind, the error with its file name, the encoding decision and the quick
 * scan option. Record columns count characters after tab expansion and decoding, while byte counts
 * and positions refer to the file as stored.
 */
#include "platform/files/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/base/dos_error.h"
#include "platform/base/fixed_text.h"
#include "tests/support/temp_dir.h"

namespace kv {
namespace {

using test::TempDir;

constexpr int kReadWriteDenyNone = 0x42;

// What one successful read reports. The byte count includes the line end, so position plus bytes
// gives the position of the next line: "ab\r\n" at 1 has 4 bytes and the next line starts at 5.
struct Line {
  std::string text;  // without trailing blanks
  std::uint32_t bytes;
  std::int32_t position;
};

// Reads every line of `content`, checking what holds for each read.
std::vector<Line> ReadAll(TempDir& dir, const std::string& content, TextFile& file, PendingError& error) {
  // The checks here are EXPECTs because gtest's ASSERT macros cannot be used in a function that
  // returns a value. The file is left open and the error as the last read set it, so callers can
  // go on from there.
  dir.Write("readme.txt", content);
  EXPECT_TRUE(file.OpenTextFile(dir.path(), "readme.txt", kReadWriteDenyNone, error)) << error.Code();
  // Until a line has been read, the byte count is the size of the whole file; each successful read
  // then replaces it with the count of that line.
  EXPECT_EQ(file.FileByteCount(), content.size());
  std::vector<Line> lines;
  while (file.ReadNextLine(error)) {
    EXPECT_EQ(error.Code(), DosError::kNone);
    EXPECT_EQ(file.FileLine().size(), TextFile::kRecordLength);
    // The line without its padding: a prefix of the record, followed there by blanks only.
    const std::string_view text = file.FileLineText();
    EXPECT_EQ(file.FileLine().substr(0, text.size()), text);
    EXPECT_TRUE(IsBlank(file.FileLine().substr(text.size())));
    EXPECT_EQ(TrimRight(text), TrimRight(file.FileLine()));
    // The text is copied, as the next read replaces the record. Trimming removes the padding and
    // also blanks that the line itself ended with.
    lines.push_back({std::string(TrimRight(file.FileLine())), file.FileByteCount(), file.LinePosition()});
  }
  return lines;
}

// For callers that need the lines only. The loop in the other overload stops on any failure, so
// the code is checked here to make sure it was the end of the file.
std::vector<Line> ReadAll(const std::string& content) {
  TempDir dir;
  TextFile file;
  PendingError error;
  std::vector<Line> lines = ReadAll(dir, content, file, error);
  EXPECT_EQ(error.Code(), DosError::kHandleEof);
  return lines;
}

void ExpectLines(const std::string& content, const std::vector<Line>& expected) {
  std::vector<Line> got = ReadAll(content);
  // The counts must agree before the loop, which indexes both vectors with the same i.
  ASSERT_EQ(got.size(), expected.size()) << testing::PrintToString(content);
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].text, expected[i].text) << "line " << i + 1 << " of " << testing::PrintToString(content);
    EXPECT_EQ(got[i].bytes, expected[i].bytes)
        << "line " << i + 1 << " of " << testing::PrintToString(content);
    EXPECT_EQ(got[i].position, expected[i].position)
        << "line " << i + 1 << " of " << testing::PrintToString(content);
  }
}

TEST(TextFile, LineEndsByteCountsAndPositions) {
  struct Case {
    std::string content;
    std::vector<Line> lines;
  };
  // Positions add up the raw bytes of the lines before: "ab\r\n" takes 1 to 4, "cd\n" takes 5 to
  // 7, so "ef" starts at 8. An empty line still counts its line end, and neither Ctrl-Z nor what
  // follows it is counted.
  const std::vector<Case> cases = {
      {"", {}},
      {"ab\r\ncd\nef", {{"ab", 4, 1}, {"cd", 3, 5}, {"ef", 2, 8}}},
      {"\n\r\n\n", {{"", 1, 1}, {"", 2, 2}, {"", 1, 4}}},
      {"a\rb\r\n", {{"a\rb", 5, 1}}},  // a CR alone is an ordinary character
      {"x\r", {{"x\r", 2, 1}}},        // also at the very end
      {"ab\r\n\x1A", {{"ab", 4, 1}}},  // Ctrl-Z ends the file
      {"ab\x1A"
       "cd\r\n",
       {{"ab", 2, 1}}},  // even in the middle of a line
      {"\x1A"
       "ab\r\n",
       {}},
      {"one line without a line end", {{"one line without a line end", 27, 1}}},
  };
  for (const Case& c : cases) ExpectLines(c.content, c.lines);
}

TEST(TextFile, CountsOfLongLinesIncludeTheLineEnd) {
  // All three lengths stay under the 255 columns, so nothing is cut. With 248 characters and CR LF
  // the count is 250 and the next line starts at 251, which is chars + 3.
  for (std::size_t chars : {248u, 249u, 250u}) {
    const std::string text(chars, 'x');
    ExpectLines(text + "\r\n" + "next\r\n", {{text, static_cast<std::uint32_t>(chars + 2), 1},
                                             {"next", 6, static_cast<std::int32_t>(chars + 3)}});
    ExpectLines(text + "\n", {{text, static_cast<std::uint32_t>(chars + 1), 1}});
    ExpectLines(text, {{text, static_cast<std::uint32_t>(chars), 1}});
  }
}

// A tab moves to the next multiple of eight columns and gives at least one blank: after 7
// characters it adds 1, after 8 it adds 8. In the byte count it remains a single byte.
TEST(TextFile, TabsExpandToMultiplesOfEight) {
  ExpectLines("\tA\r\n", {{"        A", 4, 1}});
  ExpectLines("a\tb\r\n", {{"a       b", 5, 1}});
  ExpectLines("1234567\tX\n", {{"1234567 X", 10, 1}});
  ExpectLines("12345678\tX\n", {{"12345678        X", 11, 1}});
}

TEST(TextFile, KeepsTwoHundredFiftyFiveColumnsAndSkipsTheRest) {
  std::string head;
  // Running letters instead of one repeated character make a record that is shifted or cut at the
  // wrong place differ from the expected one.
  for (int i = 0; i < 255; ++i) head.push_back(static_cast<char>('a' + i % 26));
  // The part that is cut off still belongs to the line: 255 + 4 + 2 = 261 bytes, so the next line
  // starts at 262.
  ExpectLines(head + "TAIL\r\nnext\r\n", {{head, 261, 1}, {"next", 6, 262}});
  // Tabs past column 255 are cut off too.
  const std::string tabs(31, '\t');
  // 31 tabs fill 248 columns and leave room for 7 of the 10 letters. The count is 31 + 10 + 1 = 42
  // bytes.
  ExpectLines(tabs + "abcdefghij\nnext\n", {{std::string(248, ' ') + "abcdefg", 42, 1}, {"next", 5, 43}});
}

// Plain text is taken in words of eight bytes: a byte that is not plain
// (or, in a code-page file, past 0x7F) at every place in and around a word.
TEST(TextFile, BytesThatEndAPlainRunAtEveryPlaceOfAWord) {
  struct Odd {
    std::string byte, shown;
  };
  // The shown text of the tab is left empty because its width depends on k and is worked out in
  // the loop. The byte 0xB0 cannot start a UTF-8 sequence, so that file is read as code page 437
  // and the byte is shown unchanged.
  const Odd odds[] = {{"\t", ""}, {"\r", "\r"}, {"\x01", "\x01"}, {"\xB0", "\xB0"}, {"\x7F", "\x7F"}};
  for (const Odd& odd : odds) {
    // Places 0 to 17 cover two whole words and the start of a third. The text after the odd byte
    // shrinks as k grows, so the line is 24 bytes long each time.
    for (std::size_t k = 0; k < 18; ++k) {
      const std::string before(k, 'a'), after(21 - k, 'b');
      std::string shown = odd.shown;
      // Blanks up to the next multiple of eight: k = 5 gives 8 - 5 = 3, k = 8 gives 16 - 8 = 8.
      if (odd.byte == "\t") shown = std::string((k / 8 + 1) * 8 - k, ' ');
      const std::string content = before + odd.byte + after + "\r\nnext\n";
      const auto length = static_cast<std::uint32_t>(k + 1 + after.size() + 2);
      ExpectLines(content,
                  {{before + shown + after, length, 1}, {"next", 5, static_cast<std::int32_t>(length + 1)}});
    }
  }
}

// A line of megabytes is looked at after each MiB; a "stop" ends it there,
// and the next read goes on from that byte.
TEST(TextFile, LongLineAsksAfterEachMebibyteAndStopsWhenTold) {
  constexpr std::uint32_t kMiB = 1 << 20;
  TempDir dir;
  const std::string endless(3 * kMiB + 17, 'x');
  dir.Write("readme.txt", endless + "\nnext\n");
  for (const char* option : {"QUICKSCAN=ON", "QUICKSCAN=OFF"}) {
    // With 0 the check never says stop, since the counter is raised before it is compared and so
    // starts at 1.
    for (const int stop_at : {0, 2}) {
      SCOPED_TRACE(std::string(option) + " stop at " + std::to_string(stop_at));
      TextFile file;
      PendingError error;
      ASSERT_TRUE(file.OpenTextFile(dir.path(), "readme.txt", kReadWriteDenyNone, error));
      file.SendFileOption(option);
      int asked = 0;
      file.SetLongLineCheck([&] { return ++asked != stop_at; });
      ASSERT_TRUE(file.ReadNextLine(error));
      EXPECT_EQ(file.FileLineText(), endless.substr(0, 255));
      if (stop_at == 0) {
        // The line is 3 MiB and 17 bytes long, so the check runs at 1, 2 and 3 MiB and the rest
        // does not reach a fourth.
        EXPECT_EQ(asked, 3);
        EXPECT_EQ(file.FileByteCount(), endless.size() + 1);
        ASSERT_TRUE(file.ReadNextLine(error));
        EXPECT_EQ(file.FileLineText(), "next");
      } else {
        EXPECT_EQ(asked, stop_at);
        // The stopped piece has no line end, so its count is exactly the 2 MiB that were passed.
        EXPECT_EQ(file.FileByteCount(), 2 * kMiB);
        ASSERT_TRUE(file.ReadNextLine(error));
        EXPECT_EQ(file.LinePosition(), static_cast<std::int32_t>(2 * kMiB + 1));
        // What remains is 1 MiB + 17 characters and the line end. The check is asked once more on
        // the way, but 3 is not the stop value.
        EXPECT_EQ(file.FileByteCount(), endless.size() + 1 - 2 * kMiB);
      }
    }
  }
}

// A plain line is given where it stands in the read buffer: it must stay
// the line when the buffer is filled again by a read that finds no line
// (Ctrl-Z and more bytes after it) or grows with the quick scan.
TEST(TextFile, LineLastReadOutlivesTheReadBuffer) {
  TempDir dir;
  std::string lines;
  while (lines.size() < 8192 - 4) lines += "ab\r\n";
  // The loop stops at 8188 bytes, so the zz line ends exactly at 8192 and Ctrl-Z with its 4095
  // bytes forms a block of 4096 of its own.
  dir.Write("readme.txt", lines + "zz\r\n\x1A" + std::string(4095, 'q'));
  TextFile file;
  PendingError error;
  ASSERT_TRUE(file.OpenTextFile(dir.path(), "readme.txt", kReadWriteDenyNone, error));
  while (file.ReadNextLine(error)) {
  }
  EXPECT_EQ(error.Code(), DosError::kHandleEof);
  EXPECT_EQ(file.FileLineText(), "zz");
  EXPECT_EQ(file.FileLine(), Fixed("zz", 255));

  ASSERT_TRUE(file.RewindTextFile(error));
  ASSERT_TRUE(file.ReadNextLine(error));
  file.SendFileOption("QUICKSCAN=ON");
  // The option is sent between two reads, and the text of the first must survive it without
  // another read.
  EXPECT_EQ(file.FileLineText(), "ab");
  ASSERT_TRUE(file.ReadNextLine(error));
  EXPECT_EQ(file.FileLineText(), "ab");
  file.CloseTextFile();
  EXPECT_EQ(file.FileLineText(), "ab");
}

TEST(TextFile, FailedReadLeavesTheRecordAndCount) {
  TempDir dir;
  TextFile file;
  PendingError error;
  ASSERT_EQ(ReadAll(dir, "first\r\nlast\r\n", file, error).size(), 2u);
  EXPECT_EQ(error.Code(), DosError::kHandleEof);
  EXPECT_EQ(error.File(), "readme.txt");
  EXPECT_EQ(file.FileLine(), Fixed("last", 255));
  EXPECT_EQ(file.FileByteCount(), 6u);
  // Reading again at the end fails in the same way and still does not blank the record.
  EXPECT_FALSE(file.ReadNextLine(error));
  EXPECT_EQ(file.FileLine(), Fixed("last", 255));
}

TEST(TextFile, RewindStartsAgain) {
  TempDir dir;
  TextFile file;
  PendingError error;
  ASSERT_EQ(ReadAll(dir, "one\r\ntwo\r\n", file, error).size(), 2u);
  ASSERT_TRUE(file.RewindTextFile(error));
  // After a rewind the count is that of the whole file again, and position 0 says that no line has
  // been read yet.
  EXPECT_EQ(file.FileByteCount(), 10u);
  EXPECT_EQ(file.LinePosition(), 0);
  ASSERT_TRUE(file.ReadNextLine(error));
  EXPECT_EQ(file.FileLine(), Fixed("one", 255));
  EXPECT_EQ(file.LinePosition(), 1);
}

TEST(TextFile, OpenFailuresNameTheFile) {
  TempDir dir;
  TextFile file;
  PendingError error;
  EXPECT_FALSE(file.OpenTextFile(dir.path(), "readme.txt", kReadWriteDenyNone, error));
  EXPECT_EQ(error.Code(), DosError::kFileNotFound);
  EXPECT_EQ(error.File(), "readme.txt");

  dir.Write("readme.txt", "text\r\n");
  // The file exists by now, so the access mode is the only reason left to refuse; the mode is
  // reported as invalid rather than the file as missing.
  EXPECT_FALSE(file.OpenTextFile(dir.path(), "readme.txt", 0x03, error));
  EXPECT_EQ(error.Code(), DosError::kInvalidAccessCode);

  // Read-only by the owner's write bit, which holds for root too.
  ASSERT_EQ(::chmod((dir / "readme.txt").c_str(), 0444), 0);
  EXPECT_FALSE(file.OpenTextFile(dir.path(), "readme.txt", kReadWriteDenyNone, error));
  EXPECT_EQ(error.Code(), DosError::kAccessDenied);
  EXPECT_EQ(error.File(), "readme.txt");
  EXPECT_FALSE(file.IsOpen());
  // The same read-only file opens when writing is not asked for, and the success clears the error
  // left by the refusal.
  EXPECT_TRUE(file.OpenTextFile(dir.path(), "readme.txt", 0x40, error));  // read, deny none
  EXPECT_EQ(error.Code(), DosError::kNone);
}

TEST(TextFile, NameFoundWithoutRegardToCase) {
  TempDir dir;
  dir.Write("README.TXT", "hello\r\n");
  TextFile file;
  PendingError error;
  ASSERT_TRUE(file.OpenTextFile(dir.path(), "readme.txt", kReadWriteDenyNone, error));
  ASSERT_TRUE(file.ReadNextLine(error));
  EXPECT_EQ(TrimRight(file.FileLine()), "hello");
}

TEST(TextFile, ClosedFileReadsNothing) {
  TextFile file;
  PendingError error;
  // An object that was never opened reports an invalid handle, not end of file. Closing it
  // repeatedly is allowed, and its record is all blanks from the start.
  EXPECT_FALSE(file.ReadNextLine(error));
  EXPECT_EQ(error.Code(), DosError::kInvalidHandle);
  file.CloseTextFile();
  file.CloseTextFile();
  EXPECT_EQ(file.FileLine(), std::string(255, ' '));
}

TEST(TextFile, Utf8IsDecodedToCodePage437Glyphs) {
  TempDir dir;
  TextFile file;
  PendingError error;
  // G r o-umlaut sharp-s e, a smiling face (0x01), a CJK character (no glyph).
  const std::string content =
      "Gr\xC3\xB6\xC3\x9F"
      "e \xE2\x98\xBA \xE4\xB8\xAD\tx\r\n";
  std::vector<Line> lines = ReadAll(dir, content, file, error);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(file.Encoding(), TextEncoding::kUtf8);
  // Nine characters stand before the tab, so it adds 7 blanks to reach column 16. Counting their
  // 14 bytes instead would give only 2. The character without a glyph becomes a question mark.
  EXPECT_EQ(lines[0].text,
            "Gr\x94\xE1"
            "e \x01 ?       x");  // columns count characters
  EXPECT_EQ(lines[0].bytes, content.size());
}

TEST(TextFile, EncodingIsDecidedOnTheWholeTextBeforeCtrlZ) {
  struct Case {
    std::string content;
    TextEncoding encoding;
    std::string first_line;
  };
  // The two bytes C3 A9 show which way a file was read: as UTF-8 they become the single glyph
  // 0x82, as code page 437 they stay two characters. One invalid or cut sequence before Ctrl-Z is
  // enough for the second reading, and pure ASCII also counts as code page 437.
  const std::vector<Case> cases = {
      {"plain ASCII\r\n", TextEncoding::kCp437, "plain ASCII"},
      {"\x94 is cp437\r\n", TextEncoding::kCp437, "\x94 is cp437"},
      {"caf\xC3\xA9\r\nthen \xFF\r\n", TextEncoding::kCp437, "caf\xC3\xA9"},  // invalid later: all cp437
      {"caf\xC3\xA9\r\n\x1A\xFF", TextEncoding::kUtf8, "caf\x82"},  // bytes after Ctrl-Z don't count
      {"ASCII\r\n\x1A\xC3\xA9", TextEncoding::kCp437, "ASCII"},
      {"\xEF\xBB\xBFwith BOM\r\n", TextEncoding::kUtf8, "with BOM"},  // the byte order mark is not shown
      {"cut \xC3", TextEncoding::kCp437, "cut \xC3"},
      {"\xED\xA0\x80 surrogate\r\n", TextEncoding::kCp437, "\xED\xA0\x80 surrogate"},
      // ASCII lines first: the first byte past ASCII decides from there on.
      {"one\r\ntwo\r\ncaf\xC3\xA9\r\n", TextEncoding::kUtf8, "one"},
      {"one\r\ntwo\r\ncaf\xC3\xA9\r\n\xFF\r\n", TextEncoding::kCp437, "one"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    TextFile file;
    PendingError error;
    std::vector<Line> lines = ReadAll(dir, c.content, file, error);
    EXPECT_EQ(file.Encoding(), c.encoding) << testing::PrintToString(c.content);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].text, c.first_line) << testing::PrintToString(c.content);
  }
}

TEST(TextFile, EncodingAskedBeforeOrWhileReadingIsTheSame) {
  // The only bytes past ASCII come after more than 5000 plain ones, so an early question cannot be
  // answered from the start of the file alone.
  const std::string content = std::string(5000, 'a') + "\r\nx\r\ncaf\xC3\xA9\r\n";
  for (int lines_first : {0, 1, 2, 3}) {
    TempDir dir;
    dir.Write("readme.txt", content);
    TextFile file;
    PendingError error;
    ASSERT_TRUE(file.OpenTextFile(dir.path(), "readme.txt", 0x42, error));
    for (int i = 0; i < lines_first; ++i) ASSERT_TRUE(file.ReadNextLine(error));
    // Asking must not move the read position: the loop below goes on with the lines that are left,
    // none of them when three were read first.
    EXPECT_EQ(file.Encoding(), TextEncoding::kUtf8) << lines_first;
    while (file.ReadNextLine(error)) {
    }
    ASSERT_TRUE(file.RewindTextFile(error));
    std::string last;
    while (file.ReadNextLine(error)) last = std::string(file.FileLineText());
    EXPECT_EQ(last, "caf\x82") << lines_first;  // decoded the same way after a rewind
  }
}

// A file much larger than either buffer, with line ends and UTF-8 sequences
// falling across buffer boundaries, reads the same in both modes, also when
// the mode changes in the middle.
TEST(TextFile, QuickScanReadsTheSameLines) {
  TempDir dir;
  std::string content;
  std::vector<Line> expected;
  for (int i = 0; content.size() < 700 * 1024; ++i) {
    // The run of x grows from 0 to 96 and starts over, so line ends and the two-byte character
    // keep falling at different distances from a buffer boundary.
    std::string text = std::to_string(i) + " \xC3\xA9" + std::string(static_cast<std::size_t>(i % 97), 'x');
    const std::string end = i % 3 == 0 ? "\n" : "\r\n";
    std::string shown = std::to_string(i) + " \x82" + std::string(static_cast<std::size_t>(i % 97), 'x');
    // Both values are taken before the line is appended, so content.size() + 1 is the position of
    // its first byte.
    expected.push_back({shown, static_cast<std::uint32_t>(text.size() + end.size()),
                        static_cast<std::int32_t>(content.size() + 1)});
    content += text + end;
  }
  dir.Write("readme.txt", content);
  for (int mode = 0; mode < 3; ++mode) {
    TextFile file;
    PendingError error;
    ASSERT_TRUE(file.OpenTextFile(dir.path(), "readme.txt", kReadWriteDenyNone, error));
    if (mode == 1) {
      EXPECT_EQ(file.SendFileOption("QUICKSCAN=ON"), "QUICKSCAN=ON");
    }
    std::size_t n = 0;
    while (file.ReadNextLine(error)) {
      // A surplus line must stop the test here, before it is used as an index into the expected
      // lines.
      ASSERT_LT(n, expected.size());
      ASSERT_EQ(TrimRight(file.FileLine()), expected[n].text) << "mode " << mode << " line " << n;
      ASSERT_EQ(file.FileByteCount(), expected[n].bytes) << "mode " << mode << " line " << n;
      ASSERT_EQ(file.LinePosition(), expected[n].position) << "mode " << mode << " line " << n;
      ++n;
      if (mode == 2 && n % 500 == 0) file.SendFileOption(n % 1000 == 0 ? "quickscan=off" : "QUICKSCAN=ON");
    }
    EXPECT_EQ(n, expected.size()) << "mode " << mode;
  }
}

TEST(TextFile, OtherOptionsAreAnsweredBlank) {
  TextFile file;
  // A known option is echoed back even with no file open; an unknown one gets an empty answer.
  EXPECT_EQ(file.SendFileOption("QUICKSCAN=OFF"), "QUICKSCAN=OFF");
  EXPECT_EQ(file.SendFileOption("SPEED=11"), "");
}

}  // namespace
}  // namespace kv
