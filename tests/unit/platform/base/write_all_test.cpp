#include "platform/base/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

namespace kv {
namespace {

// More than a pipe holds, through a non-blocking write end: every byte arrives, in order.
TEST(WriteAll, WritesEverythingThroughAFullPipe) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ASSERT_EQ(::fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
  std::string bytes(1 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  std::string received;
  std::thread reader([&] {
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
      received.append(buf, static_cast<std::size_t>(n));
  });
  errno = 1234;
  EXPECT_EQ(WriteAll(fds[1], bytes), 0);
  EXPECT_EQ(errno, 1234);  // as it was: safe in a signal handler
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  EXPECT_EQ(received, bytes);
}

TEST(WriteAll, AnswersTheErrnoOfAFailedWrite) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[1]);
  EXPECT_EQ(WriteAll(fds[0], "x"), EBADF);  // the read end takes no writes
  ::close(fds[0]);
}

}  // namespace
}  // namespace kv
