/*
 * Reads fixed-size records by position and cuts header fields out of them by column. One
 * positioned read covers consecutive records, which are then judged one by one, so a short file
 * can give good records followed by end-of-file ones. The descriptor's own file offset is not
 * moved.
 */
#include "purge/job_record.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

#include "platform/base/dos_error.h"
#include "platform/base/fixed_text.h"

namespace kv {

namespace {

// Columns counted from 1, as the layout of a record gives them.
std::string Columns(std::string_view record, std::size_t first, std::size_t width) {
  // substr throws when its start lies beyond the end, so a short record gives an empty field here,
  // which is then filled to the width.
  return Fixed(first - 1 < record.size() ? record.substr(first - 1, width) : std::string_view{}, width);
}

}  // namespace

std::string RecordFromBytes(std::string_view bytes) {
  std::string_view data = bytes.substr(0, kRecordChars);
  std::size_t end = 0;
  while (end < data.size() && data[end] != '\r' && data[end] != '\n') ++end;
  return Fixed(data.substr(0, end), kRecordChars);
}

std::vector<JobRecord> ReadJobRecords(int fd, long first, long count) {
  constexpr long kMaxCount = 8;
  // Leaves room for a full batch after the last start, so that no byte offset computed below
  // overflows off_t.
  constexpr long kLastRecord =
      std::numeric_limits<off_t>::max() / static_cast<long>(kRecordBytes) - kMaxCount;
  if (first < 1 || first > kLastRecord || count < 1 || count > kMaxCount) {
    // At least one entry is returned even for a count of 0 or less; ReadJobRecord relies on this
    // when it takes the front.
    return std::vector<JobRecord>(static_cast<std::size_t>(std::clamp(count, 1L, kMaxCount)),
                                  {DosError::kInvalidData, {}});
  }
  const std::size_t span = static_cast<std::size_t>(count) * kRecordBytes;
  const off_t start = static_cast<off_t>(first - 1) * static_cast<off_t>(kRecordBytes);
  char bytes[kMaxCount * kRecordBytes];
  std::size_t got = 0;
  while (got < span) {
    const ssize_t n = ::pread(fd, bytes + got, span - got, start + static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::vector<JobRecord>(static_cast<std::size_t>(count), {DosErrorFromErrno(errno), {}});
    }
    // End of file is no error yet; the bytes received decide below which records exist.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  std::vector<JobRecord> records(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::size_t offset = i * kRecordBytes;
    // With 200 bytes received for 4 records, the first two are whole, the third has 40 bytes and
    // is padded, and the fourth, at offset 240, is end of file.
    if (offset >= got) {
      records[i].error = DosError::kHandleEof;  // starts at or beyond the end of the file
    } else {
      records[i].text =
          RecordFromBytes(std::string_view(bytes + offset, std::min(kRecordBytes, got - offset)));
    }
  }
  return records;
}

JobRecord ReadJobRecord(int fd, long number) { return std::move(ReadJobRecords(fd, number, 1).front()); }

void TakeRecord3(std::string_view record, JobHeader& header) {
  header.referenceNo = Columns(record, 5, 10);
  header.customerName = Columns(record, 18, 24);
  header.purchaseOrder = Columns(record, 42, 20);
}

void TakeRecord6(std::string_view record, JobHeader& header) {
  header.accessDate = Columns(record, 46, 6);
  header.highestItem = Columns(record, 76, 2);
}

}  // namespace kv
