#include "command/dir_listing.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace kv {
namespace {

// A time in local time, as DIR shows it.
std::time_t Local(int year, int month, int day, int hour, int minute) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

FolderEntry File(std::string name, std::uint64_t size, std::time_t when) {
  FolderEntry e;
  e.host_name = name;
  e.dos_name = name;
  e.size = size;
  e.modified = when;
  return e;
}

TEST(DirListing, EntryLinesInDosColumns) {
  struct Case {
    FolderEntry entry;
    std::string line;
  } cases[] = {
      {File("COMMAND.COM", 54645, Local(1994, 5, 31, 6, 22)), "COMMAND  COM        54,645 05-31-94   6:22a"},
      {File("JOB1.XYZ", 640, Local(1993, 3, 5, 10, 15)), "JOB1     XYZ           640 03-05-93  10:15a"},
      {File("README", 0, Local(2026, 12, 20, 12, 0)), "README                   0 12-20-26  12:00p"},
      {File("ABCDEFGH.X", 1234567890, Local(2000, 1, 1, 0, 5)),
       "ABCDEFGH X   1,234,567,890 01-01-00  12:05a"},
      {File("A.B", 999, Local(1999, 12, 31, 23, 59)), "A        B             999 12-31-99  11:59p"},
  };
  for (const Case& c : cases) {
    const std::string line = FormatDirEntry(c.entry);
    EXPECT_EQ(line, c.line);
    // The columns MXPURGE reads: the base name in 1-8, the extension in 10-12.
    EXPECT_EQ(line[8], ' ');
  }
  FolderEntry folder = File("SUB", 0, Local(1994, 5, 31, 6, 22));
  folder.folder = true;
  EXPECT_EQ(FormatDirEntry(folder), "SUB          <DIR>         05-31-94   6:22a");
  FolderEntry dot = folder;
  dot.dos_name = "..";
  EXPECT_EQ(FormatDirEntry(dot), "..           <DIR>         05-31-94   6:22a");
}

TEST(DirListing, HeadingAndSummary) {
  EXPECT_EQ(
      FormatDirHeading("KELVORN", 0x1A2B3C4D, "C:\\"),
      " Volume in drive C is KELVORN\r\n Volume Serial Number is 1A2B-3C4D\r\n Directory of C:\\\r\n\r\n");
  EXPECT_EQ(FormatDirHeading("", 0x00000001, "C:\\SUB"),
            " Volume in drive C has no label\r\n Volume Serial Number is 0000-0001\r\n Directory of "
            "C:\\SUB\r\n\r\n");
  EXPECT_EQ(FormatDirSummary(3, 1920, 12345678),
            "        3 file(s)          1,920 bytes\r\n"
            "                      12,345,678 bytes free\r\n");
  EXPECT_EQ(GroupThousands(0), "0");
  EXPECT_EQ(GroupThousands(999), "999");
  EXPECT_EQ(GroupThousands(1000), "1,000");
  EXPECT_EQ(GroupThousands(123456789012ull), "123,456,789,012");
}

TEST(DirListing, SwitchesOrderAndAttributes) {
  EXPECT_EQ(ReadDirOptions({"X"}).error, "Invalid switch - /X");
  EXPECT_EQ(ReadDirOptions({"O:Q"}).error, "Invalid parameter - Q");
  EXPECT_EQ(ReadDirOptions({"O"}).order, "GN");
  EXPECT_EQ(ReadDirOptions({"O:-S"}).order, "-S");
  EXPECT_TRUE(ReadDirOptions({"B", "W", "P"}).error.empty());

  FolderEntry sub = File("SUB", 0, 300);
  sub.folder = true;
  FolderEntry ro = File("B.TXT", 5, 100);
  ro.read_only = true;
  const std::vector<FolderEntry> entries = {File("A.XYZ", 30, 200), ro, sub, File("C.ABC", 10, 50)};
  auto names = [](const std::vector<FolderEntry>& list) {
    std::vector<std::string> out;
    for (const FolderEntry& e : list) out.push_back(e.dos_name);
    return out;
  };
  struct Case {
    std::vector<std::string> switches, want;
  } cases[] = {
      {{}, {"A.XYZ", "B.TXT", "SUB", "C.ABC"}},  // as given: the folder's name order comes from ListFolder
      {{"O:N"}, {"A.XYZ", "B.TXT", "C.ABC", "SUB"}},
      {{"O:-N"}, {"SUB", "C.ABC", "B.TXT", "A.XYZ"}},
      {{"O:E"}, {"SUB", "C.ABC", "B.TXT", "A.XYZ"}},
      {{"O:S"}, {"SUB", "B.TXT", "C.ABC", "A.XYZ"}},
      {{"O:D"}, {"C.ABC", "B.TXT", "A.XYZ", "SUB"}},
      {{"O"}, {"SUB", "A.XYZ", "B.TXT", "C.ABC"}},
      {{"A:D"}, {"SUB"}},
      {{"A:-D"}, {"A.XYZ", "B.TXT", "C.ABC"}},
      {{"A:R"}, {"B.TXT"}},
      {{"A:H"}, {}},
      {{"A:-D", "O:-S"}, {"A.XYZ", "C.ABC", "B.TXT"}},
  };
  for (const Case& c : cases) {
    const DirOptions o = ReadDirOptions(c.switches);
    ASSERT_TRUE(o.error.empty()) << o.error;
    EXPECT_EQ(names(ChooseEntries(entries, o)), c.want) << (c.switches.empty() ? "" : c.switches[0]);
  }
}

}  // namespace
}  // namespace kv
