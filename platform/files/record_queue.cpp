#include "platform/files/record_queue.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/base/fixed_text.h"

namespace kv {
namespace {

// The arena is reserved once at its largest size; the kernel provides the
// pages only as they are written, so the memory held follows the text
// stored and the arena never moves or is copied.
constexpr std::size_t kArenaSize = RecordQueue::kMaxEntries * RecordQueue::kEntryLength;

}  // namespace

RecordQueue::RecordQueue(std::size_t memory_budget) : budget_(memory_budget), offsets_{0} {}

RecordQueue::~RecordQueue() { ReleaseArena(); }

void RecordQueue::ReleaseArena() {
  if (arena_ != nullptr) ::munmap(arena_, kArenaSize);
  arena_ = nullptr;
}

bool RecordQueue::Reserve(std::size_t bytes) {
  if (MemoryUsed() + bytes + sizeof(std::uint32_t) > budget_) return false;
  if (arena_ == nullptr) {
    void* p = ::mmap(nullptr, kArenaSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                     -1, 0);
    if (p == MAP_FAILED) return false;
    arena_ = static_cast<char*>(p);
  }
  try {
    if (offsets_.size() == offsets_.capacity()) {
      offsets_.reserve(std::min(std::max<std::size_t>(offsets_.capacity() * 2, 1024), kMaxEntries + 1));
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool RecordQueue::AddEntry(std::string_view entry, PendingError& error) {
  std::string_view text = TrimRight(entry.substr(0, kEntryLength));
  if (EntryCount() >= kMaxEntries || !Reserve(text.size())) {
    error.Set(DosError::kInsufficientMemory);
    return false;
  }
  if (!text.empty()) std::memcpy(arena_ + used_, text.data(), text.size());
  used_ += text.size();
  offsets_.push_back(static_cast<std::uint32_t>(used_));
  error.Clear();
  return true;
}

std::string_view RecordQueue::EntryText(std::size_t n) const {
  if (n == 0 || n > EntryCount()) return {};
  return {arena_ + offsets_[n - 1], offsets_[n] - offsets_[n - 1]};
}

bool RecordQueue::GetEntry(std::size_t n, std::string& entry_buffer, PendingError& error) const {
  if (n == 0 || n > EntryCount()) {
    error.Set(DosError::kReadFault);
    return false;
  }
  std::string_view text = EntryText(n);
  entry_buffer.resize(kEntryLength);
  if (!text.empty()) std::memcpy(entry_buffer.data(), text.data(), text.size());
  std::memset(entry_buffer.data() + text.size(), ' ', kEntryLength - text.size());
  error.Clear();
  return true;
}

void RecordQueue::FreeEntries() {
  ReleaseArena();
  used_ = 0;
  offsets_.assign(1, 0);
  offsets_.shrink_to_fit();
}

}  // namespace kv
