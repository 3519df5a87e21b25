// Records of a job file and the header fields the purge utility shows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/dos_error.h"

namespace kv {

// A job file is a file of records of 78 characters followed by CR LF.
inline constexpr std::size_t kRecordBytes = 80;
inline constexpr std::size_t kRecordChars = 78;

// The 78 characters of a record from the bytes read for it: the data ends
// at the first CR or LF; missing columns are blanks.
std::string RecordFromBytes(std::string_view bytes);

struct JobRecord {
  DosError error = DosError::kNone;  // kHandleEof when the record lies wholly beyond the end
  std::string text;                  // the record's 78 characters when error is 0
};

// Reads record `number` (counted from 1) of the open job file `fd`.
JobRecord ReadJobRecord(int fd, long number);

// Reads `count` (1 to 8) consecutive records from record `first` with one
// read of the file; each as ReadJobRecord would give it.
std::vector<JobRecord> ReadJobRecords(int fd, long first, long count);

// The identifying header of a job, fields as they stand in the file.
struct JobHeader {
  std::string referenceNo;    // record 3, columns 5 to 14
  std::string customerName;   // record 3, columns 18 to 41
  std::string purchaseOrder;  // record 3, columns 42 to 61
  std::string accessDate;     // record 6, columns 46 to 51, YYMMDD
  std::string highestItem;    // record 6, columns 76 to 77
};

// Fill the header's fields from the 78 characters of record 3 or record 6.
void TakeRecord3(std::string_view record, JobHeader& header);
void TakeRecord6(std::string_view record, JobHeader& header);

}  // namespace kv
