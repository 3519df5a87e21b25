/*
 * Checks a queue of text records numbered from 1: what an entry looks like when read back, what a
 * refused call leaves alone, and where the limits on entry count and memory lie. Entries go in
 * through AddEntry and come out bare from EntryText or filled with blanks to 255 columns from
 * GetEntry. One PendingError is passed from call to call, so a success also has to clear what an
 * earlier failure left.
 */
#include "platform/files/record_queue.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/dos_error.h"
#include "platform/base/fixed_text.h"

namespace kv {
namespace {

TEST(RecordQueue, EntriesComeBackPaddedAndAreStoredWithoutTrailingBlanks) {
  RecordQueue queue;
  PendingError error;
  ASSERT_TRUE(queue.AddEntry(Fixed("first line", 255), error));
  ASSERT_TRUE(queue.AddEntry(Fixed("", 255), error));
  // The explicit length keeps the zero byte inside the text; only the two blanks after b are
  // trimmed, which leaves 3 bytes.
  ASSERT_TRUE(queue.AddEntry(std::string("a\0b  ", 5), error));
  ASSERT_TRUE(queue.AddEntry(std::string(300, 'L'), error));  // cut to 255
  EXPECT_EQ(error.Code(), DosError::kNone);
  ASSERT_EQ(queue.EntryCount(), 4u);
  EXPECT_EQ(queue.EntryText(1), "first line");
  EXPECT_EQ(queue.EntryText(2), "");
  EXPECT_EQ(queue.EntryText(3), std::string_view("a\0b", 3));
  EXPECT_EQ(queue.EntryText(4), std::string(255, 'L'));
  // Text lengths 10, 0, 3 and 255 plus five 4-byte offsets, one more than there are entries, make
  // 268 + 20 = 288 bytes.
  EXPECT_EQ(queue.MemoryUsed(), (10 + 0 + 3 + 255) + 5 * sizeof(std::uint32_t));

  std::string buffer;
  ASSERT_TRUE(queue.GetEntry(1, buffer, error));
  EXPECT_EQ(buffer, Fixed("first line", 255));
  ASSERT_TRUE(queue.GetEntry(3, buffer, error));
  EXPECT_EQ(buffer, Fixed(std::string("a\0b", 3), 255));
  ASSERT_TRUE(queue.GetEntry(2, buffer, error));
  EXPECT_EQ(buffer, std::string(255, ' '));
}

TEST(RecordQueue, GetEntryOutsideTheQueueLeavesTheBuffer) {
  RecordQueue queue;
  PendingError error;
  ASSERT_TRUE(queue.AddEntry("only", error));
  // Numbers start at 1, so 0 lies before the first entry, 2 just past the last, and 70000 above
  // kMaxEntries as well.
  for (std::size_t n : {0u, 2u, 70000u}) {
    std::string buffer = "untouched";
    EXPECT_FALSE(queue.GetEntry(n, buffer, error));
    EXPECT_EQ(error.Code(), DosError::kReadFault) << n;
    EXPECT_EQ(buffer, "untouched");
    EXPECT_EQ(queue.EntryText(n), "");
  }
  std::string buffer;
  EXPECT_TRUE(queue.GetEntry(1, buffer, error));
  EXPECT_EQ(error.Code(), DosError::kNone);  // success clears the error
}

TEST(RecordQueue, HoldsAtMost65535Entries) {
  RecordQueue queue;
  PendingError error;
  for (std::size_t i = 1; i <= RecordQueue::kMaxEntries; ++i) {
    ASSERT_TRUE(queue.AddEntry(std::to_string(i), error)) << i;
  }
  EXPECT_FALSE(queue.AddEntry("one too many", error));
  EXPECT_EQ(error.Code(), DosError::kInsufficientMemory);
  EXPECT_EQ(queue.EntryCount(), RecordQueue::kMaxEntries);
  EXPECT_EQ(queue.EntryText(RecordQueue::kMaxEntries), "65535");

  queue.FreeEntries();
  EXPECT_EQ(queue.EntryCount(), 0u);
  EXPECT_TRUE(queue.AddEntry("again", error));
  EXPECT_EQ(queue.EntryText(1), "again");
}

TEST(RecordQueue, MemoryBudgetRunsOutWithError8AndNothingAdded) {
  constexpr std::size_t kBudget = 1000;
  RecordQueue queue(kBudget);
  PendingError error;
  const std::string full(255, 'x');
  std::size_t added = 0;
  while (queue.AddEntry(full, error)) ++added;
  EXPECT_EQ(error.Code(), DosError::kInsufficientMemory);
  EXPECT_EQ(added, 3u);  // 3 x (255 + 4) + 4 fits, a fourth does not
  EXPECT_EQ(queue.EntryCount(), added);
  EXPECT_LE(queue.MemoryUsed(), kBudget);
  // A shorter entry still fits in what is left; blank ones cost their offset only.
  EXPECT_TRUE(queue.AddEntry(Fixed("short", 255), error));
  // The refused fourth record left the earlier ones whole, and 781 + 5 + 4 = 790 bytes stay under
  // the budget.
  EXPECT_EQ(queue.EntryText(1), full);
  EXPECT_EQ(queue.EntryText(4), "short");

  queue.FreeEntries();
  // The offset counted beyond the entries remains when the queue is empty, so usage falls to 4
  // bytes, not 0.
  EXPECT_EQ(queue.MemoryUsed(), sizeof(std::uint32_t));
  EXPECT_TRUE(queue.AddEntry(full, error));
}

}  // namespace
}  // namespace kv
