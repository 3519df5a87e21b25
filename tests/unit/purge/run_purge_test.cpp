// The purge dialogue from end to end in a scratch folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/unit/purge/run_purge_helper.h"

namespace kv {
namespace {

using test::JobFile;
using test::kIntroduction;
using test::kPrompt;
using test::kRule;
using test::ListLine;
using test::PurgeFolder;

// A missing list is not an error: the run makes one of zero bytes and ends as it does for an empty
// list.
TEST(RunPurge, NoListFileCreatesAnEmptyOne) {
  PurgeFolder f;
  test::RunResult r = f.Run("");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kIntroduction + "\r\n");
  EXPECT_EQ(r.err, "");
  ASSERT_TRUE(f.Exists("PURGE1.TMP"));
  EXPECT_EQ(std::filesystem::file_size(f / "PURGE1.TMP"), 0u);
}

// The yes is there to be ignored, since without an entry there is no prompt to read it.
TEST(RunPurge, EmptyListShowsOnlyTheIntroduction) {
  PurgeFolder f;
  f.Write("PURGE1.TMP", "");
  test::RunResult r = f.Run("y\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kIntroduction + "\r\n");
}

// The date 930305 is year, month and day and must come out as " 5-MAR-93", the day padded with a
// blank. The DELETED line follows the prompt directly because the typed answer and its line end
// are input and so are not part of the captured output.
TEST(RunPurge, ShowsTheHeaderAndDeletesOnYes) {
  PurgeFolder f;
  f.Write("JOB12.XYZ", JobFile("R-417", "SAMPLE CUSTOMER", "PO 88-17", "930305", "03"));
  f.Write("PURGE1.TMP",
          " Volume in drive C is WORK\r\n\r\n" + ListLine("JOB12", "XYZ") + "        1 file(s)\r\n");
  test::RunResult r = f.Run("y\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Exact bytes: every field at its full width, the right-hand labels at columns 39 and 43.
  const std::string expected =
      "========================================================================\r\n"
      "Your KELVORN files are listed and you may delete any one as appropriate.\r\n"
      " \r\n"
      "Press [Enter] to keep a file.\r\n"
      " \r\n"
      "To Quit at any time, press \"Q\" and [ENTER].\r\n"
      "========================================================================\r\n"
      "Reference No ...: R-417               DOS file........: JOB12.XYZ   \r\n"
      "Customer Name ..: SAMPLE CUSTOMER         Purchase Order .: PO 88-17            \r\n"
      "Highest Item....: 03                  Date Accessed ..:  5-MAR-93\r\n"
      "Delete the file (Y/N or Q)?   N"
      "****** DELETED ******\r\n";
  EXPECT_EQ(r.out, expected);
  EXPECT_FALSE(f.Exists("JOB12.XYZ"));
}

// Fills each field to its full width, so that a field cut short or a label moved by one column
// shows up.
TEST(RunPurge, HeaderColumns) {
  PurgeFolder f;
  f.Write("ABCDEFGH.XYZ",
          JobFile("0123456789", "ABCDEFGHIJKLMNOPQRSTUVWX", "abcdefghijklmnopqrst", "931231", "99"));
  f.Write("PURGE1.TMP", ListLine("ABCDEFGH", "XYZ"));
  test::RunResult r = f.Run("n\n");
  const std::size_t start = r.out.find("Reference");
  ASSERT_NE(start, std::string::npos);
  const std::string lines = r.out.substr(start);
  const std::string reference = lines.substr(0, lines.find("\r\n"));
  // Begins two characters after the reference line, past its CR LF, and runs up to the next CR LF.
  const std::string customer =
      lines.substr(reference.size() + 2, lines.find("\r\n", reference.size() + 2) - reference.size() - 2);
  // The sums behind these numbers: the label takes 18 columns, the right-hand label starts at 38
  // and is 18 wide too, and 56 plus the 12 of the file name makes 68. For the customer line, 18 +
  // 24 + 18 + 20 makes 80.
  EXPECT_EQ(reference.size(), 68u);
  EXPECT_EQ(reference.find("0123456789"), 18u);
  EXPECT_EQ(reference.find("DOS file"), 38u);
  EXPECT_EQ(reference.find("ABCDEFGH.XYZ"), 56u);
  EXPECT_EQ(customer.size(), 80u);
  EXPECT_EQ(customer.find("ABCDEFGHIJKLMNOPQRSTUVWX"), 18u);  // all 24 characters
  EXPECT_EQ(customer.find("Purchase Order .: "), 42u);
  EXPECT_EQ(customer.find("abcdefghijklmnopqrst"), 60u);
  const std::size_t item = lines.find("Highest Item....: 99");
  ASSERT_NE(item, std::string::npos);
  // The label and item take 20 columns and 18 blanks follow, so the date label starts at 38. It is
  // 18 wide and the date 9, which gives the 27.
  EXPECT_EQ(lines.substr(item + 38, 27), "Date Accessed ..: 31-DEC-93");
}

// A yes is a y or Y in the first column followed by a blank or the end of the line. So "y   and
// more" deletes, while "yes" and " Y" keep the file. A last answer without a line end still
// counts; end of input is an error only when nothing at all is left to read.
TEST(RunPurge, Answers) {
  struct Case {
    const char* answer;
    bool deleted;
  };
  const Case cases[] = {{"y\n", true},   {"Y\n", true},     {"Y \n", true},   {"y   and more\n", true},
                        {"Y\r\n", true}, {" Y\n", false},   {"yes\n", false}, {"N\n", false},
                        {"\n", false},   {"QUIT\n", false}, {"n", false},     {"y", true}};
  for (const Case& c : cases) {
    PurgeFolder f;
    f.Write("JOB1.XYZ", JobFile("R1", "SAMPLE CUSTOMER", "PO 1", "930305", "01"));
    f.Write("PURGE1.TMP", ListLine("JOB1", "XYZ"));
    test::RunResult r = f.Run(c.answer);
    EXPECT_EQ(r.status, 0) << c.answer;
    EXPECT_EQ(r.err, "") << c.answer;
    EXPECT_EQ(f.Exists("JOB1.XYZ"), !c.deleted) << c.answer;
    // Keeping a file writes nothing after the prompt, not even a line break.
    const std::string tail =
        c.deleted ? std::string(kPrompt) + "****** DELETED ******\r\n" : std::string(kPrompt);
    EXPECT_TRUE(r.out.ends_with(tail)) << c.answer;
  }
}

// With a single file, quitting and keeping would leave the same output, so a second file is
// listed. The spare "y" would delete it if the run went on.
TEST(RunPurge, QuitLeavesTheShownFileAndEndsAtOnce) {
  for (const char* quit : {"q\n", "Q\n", "Q  \n"}) {
    PurgeFolder f;
    f.Write("JOB1.XYZ", JobFile("R1", "SAMPLE CUSTOMER", "PO 1", "930305", "01"));
    f.Write("JOB2.XYZ", JobFile("R2", "SAMPLE CUSTOMER", "PO 2", "930306", "02"));
    f.Write("PURGE1.TMP", ListLine("JOB1", "XYZ") + ListLine("JOB2", "XYZ"));
    test::RunResult r = f.Run(std::string(quit) + "y\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.ends_with(kPrompt)) << quit;  // no further line, no final line break
    EXPECT_EQ(r.out.find("JOB2.XYZ"), std::string::npos);
    EXPECT_TRUE(f.Exists("JOB1.XYZ"));
    EXPECT_TRUE(f.Exists("JOB2.XYZ"));
  }
}

// Takes one yes and two noes to cover both joins: the rule of the next file follows either the
// DELETED line or the prompt itself.
TEST(RunPurge, JobFilesFollowOneAnotherWithoutBlankLines) {
  PurgeFolder f;
  for (const char* name : {"JOB1.XYZ", "JOB2.XYZ", "JOB3.XYZ"}) {
    f.Write(name, JobFile("R", "SAMPLE CUSTOMER", "PO", "930305", "01"));
  }
  f.Write("PURGE1.TMP", ListLine("JOB1", "XYZ") + ListLine("JOB2", "XYZ") + ListLine("JOB3", "XYZ"));
  test::RunResult r = f.Run("y\nn\nn\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("****** DELETED ******\r\n" + kRule + "\r\nReference No ...: R"), std::string::npos);
  EXPECT_NE(r.out.find(std::string(kPrompt) + kRule + "\r\nReference No ...: R"), std::string::npos);
  // The seemingly empty lines of the introduction hold one blank each, so they do not match this
  // search.
  EXPECT_EQ(r.out.find("\r\n\r\n"), std::string::npos);
  EXPECT_TRUE(r.out.ends_with(kPrompt));
  EXPECT_FALSE(f.Exists("JOB1.XYZ"));
  EXPECT_TRUE(f.Exists("JOB2.XYZ"));
  EXPECT_TRUE(f.Exists("JOB3.XYZ"));
}

// The files are in lower case on disk and the entry in upper case. The screen shows the name as
// the list has it, while the deletion must reach the file as the disk spells it.
TEST(RunPurge, NamesResolveWithoutRegardToCase) {
  PurgeFolder f;
  f.Write("job1.xyz", JobFile("R1", "SAMPLE CUSTOMER", "PO 1", "930305", "01"));
  f.Write("purge1.tmp", ListLine("JOB1", "XYZ"));  // the list file too
  test::RunResult r = f.Run("y\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("DOS file........: JOB1.XYZ    "), std::string::npos);
  EXPECT_FALSE(f.Exists("job1.xyz"));
  // The list was found as it is spelt; no second one was made.
  auto entries = std::filesystem::directory_iterator(f.dir().path());
  // The job file is deleted, so the list is the one entry left. A newly made PURGE1.TMP would
  // raise the count to two on a file system that tells case apart.
  EXPECT_EQ(std::distance(begin(entries), end(entries)), 1);
  EXPECT_TRUE(f.Exists("purge1.tmp"));
}

TEST(RunPurge, DatesAndShortRecord6) {
  struct Case {
    std::string date;
    std::string text;
  };
  // An all-zero date gives the placeholder. Letters in the month, or month 00 as in 930001, give
  // INVALID padded to nine columns, so the line keeps its width. A blank in the tens place of the
  // day is accepted: "9301 9" is the ninth.
  const Case cases[] = {
      {"000000", "dd-mmm-yy"}, {"93AB05", "INVALID  "}, {"930001", "INVALID  "}, {"9301 9", " 9-JAN-93"}};
  for (const Case& c : cases) {
    PurgeFolder f;
    f.Write("JOB1.XYZ", JobFile("R1", "SAMPLE CUSTOMER", "PO 1", c.date, "01"));
    f.Write("PURGE1.TMP", ListLine("JOB1", "XYZ"));
    test::RunResult r = f.Run("\n");
    EXPECT_NE(r.out.find("Date Accessed ..: " + c.text + "\r\n"), std::string::npos) << c.date;
  }
  // 401 bytes: record 6 holds one byte, the rest of it is blank.
  PurgeFolder f;
  // One byte of record 6 is enough for the run to succeed, whereas a file of exactly 400 bytes
  // ends it with an end-of-file report.
  f.Write("JOB1.XYZ", JobFile("R1", "SAMPLE CUSTOMER", "PO 1", "930305", "01").substr(0, 401));
  f.Write("PURGE1.TMP", ListLine("JOB1", "XYZ"));
  test::RunResult r = f.Run("\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Highest Item....:                     Date Accessed ..: INVALID  \r\n"),
            std::string::npos);
}

// Comparing the contents alone would miss a list rewritten with the same bytes. The modification
// time catches a rewrite in place, and the inode a new file put under the old name.
TEST(RunPurge, TheListFileIsNeverChanged) {
  PurgeFolder f;
  f.Write("JOB1.XYZ", JobFile("R1", "SAMPLE CUSTOMER", "PO 1", "930305", "01"));
  // The list names itself, and the second yes would delete it if it were ever offered. The junk at
  // the end has no line end.
  const std::string list = ListLine("JOB1", "XYZ") + ListLine("PURGE1", "TMP") + "trailing junk";
  f.Write("PURGE1.TMP", list);
  struct stat before {};
  ASSERT_EQ(::stat((f / "PURGE1.TMP").c_str(), &before), 0);
  test::RunResult r = f.Run("y\ny\n");
  EXPECT_EQ(r.status, 0);
  struct stat after {};
  ASSERT_EQ(::stat((f / "PURGE1.TMP").c_str(), &after), 0);
  EXPECT_EQ(f.dir().Read("PURGE1.TMP"), list);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

}  // namespace
}  // namespace kv
