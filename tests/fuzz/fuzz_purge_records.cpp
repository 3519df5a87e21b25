// List lines and job file bytes through the purge utility's name, record and
// date code: the list reader and MakeJobFileName on the list, ReadJobRecord,
// the header fields and FormatAccessDate on the job file, and the console's
// rendering of what would be shown.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/base/dos_error.h"
#include "platform/base/write_all.h"
#include "platform/files/dos_file.h"
#include "purge/access_date.h"
#include "purge/dialogue_console.h"
#include "purge/job_file_name.h"
#include "purge/job_record.h"
#include "purge/line_reader.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// A descriptor on an in-memory file holding `bytes`, read from the start.
kv::FileHandle MemoryFile(const std::string& bytes) {
  kv::FileHandle fd(::memfd_create("fuzz", MFD_CLOEXEC));
  Check(fd.valid());
  Check(kv::WriteAll(fd.get(), bytes) == 0);
  Check(::lseek(fd.get(), 0, SEEK_SET) == 0);
  return fd;
}

void CheckShown(const std::string& text) {
  std::string shown;
  kv::AppendShown(shown, text);
  for (char c : shown) Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::size_t buffer = input.ConsumeIntegralInRange<std::size_t>(1, 256);
  const std::string list = input.ConsumeRandomLengthString(8192);
  const std::string job = input.ConsumeRemainingBytesAsString();

  kv::FileHandle list_fd = MemoryFile(list);
  kv::LineReader lines(list_fd.get(), buffer);
  std::string entry;
  std::size_t count = 0;
  while (lines.Next(kv::kListEntryWidth, entry) == kv::LineReader::Result::kLine) {
    Check(entry.size() == kv::kListEntryWidth);
    Check(entry.find_first_of("\r\n") == std::string::npos);
    Check(++count <= list.size());
    if (const auto name = kv::MakeJobFileName(entry)) {
      Check(name->size() == kv::kListEntryWidth);
      Check(name->find('.') != std::string::npos && name->find('.') <= 8);
      CheckShown(*name);
    }
  }

  kv::FileHandle job_fd = MemoryFile(job);
  const long records = static_cast<long>(job.size() / kv::kRecordBytes) + 2;
  for (long n = 1; n <= records; ++n) {
    const kv::JobRecord record = kv::ReadJobRecord(job_fd.get(), n);
    const bool beyond = static_cast<std::size_t>(n - 1) * kv::kRecordBytes >= job.size();
    Check(record.error == (beyond ? kv::DosError::kHandleEof : kv::DosError::kNone));
    if (record.error != kv::DosError::kNone) continue;
    Check(record.text.size() == kv::kRecordChars);
    Check(record.text.find_first_of("\r\n") == std::string::npos);
    kv::JobHeader header;
    kv::TakeRecord3(record.text, header);
    kv::TakeRecord6(record.text, header);
    Check(header.customerName.size() == 24 && header.highestItem.size() == 2);
    const std::string date = kv::FormatAccessDate(header.accessDate);
    Check(date.size() == 9);
    CheckShown(header.customerName + date);
  }
  return 0;
}
