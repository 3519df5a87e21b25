/*
 * Checks how a job file is cut into numbered records and how header fields are taken from them.
 * Raw bytes become a text of 78 columns, a record is found by its number, and the fields are then
 * cut out by column. The tests also cover the end of the file, bad numbers and failing reads, and
 * compare reads of several records with the same bytes cut by hand.
 */
#include "purge/job_record.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/base/dos_error.h"
#include "platform/files/dos_file.h"
#include "tests/support/temp_dir.h"

namespace kv {
namespace {

using test::TempDir;

std::string Blanks(std::size_t n) { return std::string(n, ' '); }

// The result has 78 characters whatever the input: longer data is cut, shorter data padded with
// blanks.
TEST(RecordFromBytes, Table) {
  struct Case {
    std::string bytes;
    std::string record;
  };
  const std::string full(78, 'x');
  const Case cases[] = {
      {full + "\r\n", full},
      {full, full},
      {full + "yz", full},                // columns 79 and 80 are not part of it
      {"AB\rCD", "AB" + Blanks(76)},      // a CR ends the data
      {"AB\nCD\r\n", "AB" + Blanks(76)},  // so does an LF
      {"", Blanks(78)},
      {"Z", "Z" + Blanks(77)},                                        // cut short by the end of the file
      {std::string("A\0B", 3), std::string("A\0B", 3) + Blanks(75)},  // other bytes stand as they are
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RecordFromBytes(c.bytes), c.record) << '"' << c.bytes << '"';
  }
}

class ReadJobRecordTest : public ::testing::Test {
 protected:
  // Each call writes the same file name again, so a test finishes with one handle's content before
  // it asks for the next.
  FileHandle Open(const std::string& bytes) {
    dir_.Write("JOB.XYZ", bytes);
    return FileHandle(::open((dir_ / "JOB.XYZ").c_str(), O_RDONLY));
  }
  TempDir dir_;
};

// 78 columns and CR LF make the 80 bytes that one record takes in the file.
std::string Record(char fill) { return std::string(78, fill) + "\r\n"; }

TEST_F(ReadJobRecordTest, RecordsByNumber) {
  FileHandle f = Open(Record('1') + Record('2') + Record('3'));
  for (int n = 1; n <= 3; ++n) {
    JobRecord r = ReadJobRecord(f.get(), n);
    EXPECT_EQ(r.error, DosError::kNone);
    EXPECT_EQ(r.text, std::string(78, static_cast<char>('0' + n)));
  }
  // Record 4 would start at byte 240, just where the file ends. Numbers below 1 are bad data
  // rather than an end of file.
  EXPECT_EQ(ReadJobRecord(f.get(), 4).error, DosError::kHandleEof);
  EXPECT_EQ(ReadJobRecord(f.get(), 0).error, DosError::kInvalidData);
  EXPECT_EQ(ReadJobRecord(f.get(), -1).error, DosError::kInvalidData);
}

// Record 6 starts at byte (6 - 1) * 80 = 400. A file of 400 bytes ends there, while a single byte
// more is enough for a record, padded to full width.
TEST_F(ReadJobRecordTest, Of400BytesHasNoRecord6And401BytesHasABlankOne) {
  std::string five = Record('a') + Record('b') + Record('c') + Record('d') + Record('e');
  ASSERT_EQ(five.size(), 400u);
  FileHandle f400 = Open(five);
  EXPECT_EQ(ReadJobRecord(f400.get(), 6).error, DosError::kHandleEof);
  EXPECT_EQ(ReadJobRecord(f400.get(), 5).text, std::string(78, 'e'));

  FileHandle f401 = Open(five + "Q");
  JobRecord r = ReadJobRecord(f401.get(), 6);
  EXPECT_EQ(r.error, DosError::kNone);
  EXPECT_EQ(r.text, "Q" + Blanks(77));
}

// The CR is at index 19, behind "SA" at 17 and 18. Everything from it on reads as blanks, so the
// customer name is cut and the purchase order is empty.
TEST_F(ReadJobRecordTest, CrAtColumn20OfRecord3) {
  std::string record3 = "    R-417        SA\rMPLE CUSTOMER         PO 88-17";
  record3.resize(78, ' ');
  FileHandle f = Open(Record('1') + Record('2') + record3 + "\r\n");
  JobRecord r = ReadJobRecord(f.get(), 3);
  ASSERT_EQ(r.error, DosError::kNone);
  JobHeader h;
  TakeRecord3(r.text, h);
  EXPECT_EQ(h.referenceNo, "R-417     ");
  EXPECT_EQ(h.customerName, "SA" + Blanks(22));
  EXPECT_EQ(h.purchaseOrder, Blanks(20));
}

TEST_F(ReadJobRecordTest, ReadFailureIsReported) {
  // A directory can be opened for reading, but read() on it fails, which gives a read error
  // without a damaged file.
  FileHandle d(::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY));
  EXPECT_EQ(ReadJobRecord(d.get(), 1).error, DosError::kAccessDenied);  // EISDIR
  EXPECT_EQ(ReadJobRecord(-1, 1).error, DosError::kInvalidHandle);
}

TEST(JobHeader, FieldsByColumn) {
  // The letters A to Z repeat along the record, so each field shows the columns it came from.
  std::string record;
  // Index 4 is 'E', and index 75 is 'X' since 75 % 26 = 23. The literals at the end check this
  // apart from substr. The purchase order and access date overlap in columns; one text serves here
  // as both records.
  for (int i = 0; i < 78; ++i) record += static_cast<char>('A' + i % 26);
  JobHeader h;
  TakeRecord3(record, h);
  TakeRecord6(record, h);
  EXPECT_EQ(h.referenceNo, record.substr(4, 10));
  EXPECT_EQ(h.customerName, record.substr(17, 24));
  EXPECT_EQ(h.purchaseOrder, record.substr(41, 20));
  EXPECT_EQ(h.accessDate, record.substr(45, 6));
  EXPECT_EQ(h.highestItem, record.substr(75, 2));
  EXPECT_EQ(h.referenceNo, "EFGHIJKLMN");
  EXPECT_EQ(h.highestItem, "XY");
}

// Compares each record of a joint read with the same bytes cut out and passed to RecordFromBytes.
// A CR at every seventh byte makes the data of each record end early, at a varying column.
TEST_F(ReadJobRecordTest, SeveralRecordsInOneReadMatchTheirBytes) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i % 7 == 6 ? '\r' : 'a' + i % 26);
  // The sizes lie on and around record ends: 239, 240 and 241 surround the end of record 3.
  for (std::size_t size : {0, 1, 160, 239, 240, 241, 400, 401, 480, 1000}) {
    const std::string content = bytes.substr(0, size);
    FileHandle f = Open(content);
    for (long first = 1; first <= 4; ++first) {
      for (long count = 1; count <= 8; ++count) {
        const std::vector<JobRecord> records = ReadJobRecords(f.get(), first, count);
        // The result has one entry for each record asked for, even past the end. With 160 bytes,
        // first 2 and count 3, record 2 is read and records 3 and 4 report the end of the file.
        ASSERT_EQ(records.size(), static_cast<std::size_t>(count));
        for (long i = 0; i < count; ++i) {
          const std::size_t offset = static_cast<std::size_t>(first - 1 + i) * kRecordBytes;
          const JobRecord& r = records[static_cast<std::size_t>(i)];
          if (offset >= size) {
            EXPECT_EQ(r.error, DosError::kHandleEof) << size << " " << first << " " << count << " " << i;
          } else {
            EXPECT_EQ(r.error, DosError::kNone);
            // The last slice may be shorter than a record: with 401 bytes, record 6 is one byte
            // and padding.
            EXPECT_EQ(r.text, RecordFromBytes(content.substr(offset, kRecordBytes)));
          }
        }
      }
    }
  }
  FileHandle f = Open(bytes);
  // A count of 9 or 0 is refused, though the file is long enough; the result still holds an entry
  // that carries the error, so front() is valid.
  EXPECT_EQ(ReadJobRecords(f.get(), 1, 9).front().error, DosError::kInvalidData);
  EXPECT_EQ(ReadJobRecords(f.get(), 1, 0).front().error, DosError::kInvalidData);
}

}  // namespace
}  // namespace kv
