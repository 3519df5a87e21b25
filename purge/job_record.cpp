#include "purge/job_record.h"

#include <unistd.h>

#include <cerrno>
#include <limits>

#include "platform/dos_error.h"
#include "platform/fixed_text.h"

namespace kv {

namespace {

// Columns counted from 1, as the layout of a record gives them.
std::string Columns(std::string_view record, std::size_t first, std::size_t width) {
  return Fixed(first - 1 < record.size() ? record.substr(first - 1, width) : std::string_view{}, width);
}

}  // namespace

std::string RecordFromBytes(std::string_view bytes) {
  std::string_view data = bytes.substr(0, kRecordChars);
  const std::size_t end = data.find_first_of("\r\n");
  if (end != std::string_view::npos) data = data.substr(0, end);
  return Fixed(data, kRecordChars);
}

JobRecord ReadJobRecord(int fd, long number) {
  constexpr long kLastRecord = std::numeric_limits<off_t>::max() / static_cast<long>(kRecordBytes);
  if (number < 1 || number > kLastRecord) return {dos::kInvalidData, {}};
  const off_t start = static_cast<off_t>(number - 1) * static_cast<off_t>(kRecordBytes);
  char bytes[kRecordBytes];
  std::size_t got = 0;
  while (got < kRecordBytes) {
    const ssize_t n = ::pread(fd, bytes + got, kRecordBytes - got, start + static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return {DosErrorFromErrno(errno), {}};
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got == 0) return {dos::kHandleEof, {}};
  return {0, RecordFromBytes(std::string_view(bytes, got))};
}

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
