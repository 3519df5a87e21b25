// An in-memory queue of fixed-length 255-character records. Entries are
// kept compactly, without their trailing blanks, in one arena addressed by
// 32-bit offsets, and given back padded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/dos_error.h"

namespace kv {

class RecordQueue {
 public:
  static constexpr std::size_t kEntryLength = 255;
  static constexpr std::size_t kMaxEntries = 65535;
  static constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

  // `memory_budget`: the most bytes the stored text and its offsets may take;
  // beyond it the queue behaves as if memory had run out.
  explicit RecordQueue(std::size_t memory_budget = kUnlimited);
  ~RecordQueue();
  RecordQueue(const RecordQueue&) = delete;
  RecordQueue& operator=(const RecordQueue&) = delete;

  // Appends a copy of `entry` (cut to 255 characters). When the queue holds
  // 65,535 entries already or memory runs out, adds nothing and sets error 8.
  bool AddEntry(std::string_view entry, PendingError& error);

  std::size_t EntryCount() const { return offsets_.size() - 1; }

  // Copies entry n (counted from 1), padded to 255 characters, into
  // `entry_buffer`. For n = 0 or n past the count sets error 30 and leaves
  // the buffer as it was.
  bool GetEntry(std::size_t n, std::string& entry_buffer, PendingError& error) const;

  // Entry n (counted from 1) as stored, without its trailing blanks; empty
  // for n = 0 or n past the count. Valid until the next AddEntry or FreeEntries.
  std::string_view EntryText(std::size_t n) const;

  // Removes all entries and gives their memory back.
  void FreeEntries();

  // Bytes held for the stored text and the offsets.
  std::size_t MemoryUsed() const { return used_ + offsets_.size() * sizeof(std::uint32_t); }

 private:
  bool Reserve(std::size_t bytes);
  void ReleaseArena();

  std::size_t budget_;
  char* arena_ = nullptr;  // address space for the most the queue can hold, committed as it is touched
  std::size_t used_ = 0;
  std::vector<std::uint32_t> offsets_;  // entry i spans [offsets_[i], offsets_[i + 1])
};

}  // namespace kv
