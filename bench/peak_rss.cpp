// Runs a program as its own child and writes the child's peak resident size
// (ru_maxrss, KiB) to a file. Starting it from here rather than from a large
// process keeps the starter's own size out of the figure: the kernel carries
// the high-water mark across exec.
// Usage: peak_rss OUTPUT-FILE PROGRAM [ARGUMENT...]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: peak_rss OUTPUT-FILE PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("peak_rss: fork");
    return 2;
  }
  if (pid == 0) {
    ::execvp(argv[2], argv + 2);
    std::perror("peak_rss: exec");
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      std::perror("peak_rss: waitpid");
      return 2;
    }
  }
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  const std::string text = std::to_string(usage.ru_maxrss) + "\n";
  const int fd = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    std::perror("peak_rss: output");
    if (fd >= 0) ::close(fd);
    return 2;
  }
  ::close(fd);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
