/*
 * Sends bytes to a file, a device or the standard input of a shell command, and turns host errors
 * into DOS codes. Opening leaves a descriptor and, for a command, its process id; writing blocks
 * until all bytes are taken or an error occurs. Closing first closes the descriptor and then
 * collects the command's exit status, so a command that could not run may become known only there.
 */
#include "platform/printer_output.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "platform/dos_error.h"

extern char** environ;

namespace kv {
namespace {

// Blocks SIGPIPE for the life of the object; a SIGPIPE raised meanwhile by
// our own writes is taken off before the old mask comes back.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    // A SIGPIPE already pending before the block did not come from our writes, so the destructor
    // leaves it pending.
    was_pending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeBlock() {
    if (!was_pending_) {
      sigset_t pending;
      sigemptyset(&pending);
      if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
        // The zero timeout takes the signal without waiting for another.
        const timespec zero{};
        while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
        }
      }
    }
    // This comes last: unblocking while our SIGPIPE is still pending would deliver it.
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool was_pending_ = false;
};

// Spawn attributes and file actions, released on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attr_);
    posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

int OpenPath(const std::string& path, FileHandle& out) {
  // Non-blocking open, so that a FIFO without a reader fails at once.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return DosErrorFromErrno(errno);
  out = FileHandle(fd);
  int flags = ::fcntl(fd, F_GETFL);
  // Back to blocking mode, so that Write waits for a slow device instead of failing with EAGAIN.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return 0;
}

int StartCommand(const std::string& command, FileHandle& out, pid_t& child) {
  int fds[2];
  // Close-on-exec keeps the write end out of the command; if it held a copy, it would never see
  // the end of its own input. The dup2 below gives it a standard input without that flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return DosErrorFromErrno(errno);
  FileHandle read_end(fds[0]);
  FileHandle write_end(fds[1]);
  SpawnSetup setup;
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&setup.attr_, &all);
  posix_spawnattr_setsigmask(&setup.attr_, &none);
  // Without these flags the two signal sets above have no effect. Ignored signals and the mask
  // would otherwise pass through exec to the command.
  posix_spawnattr_setflags(&setup.attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawn_file_actions_adddup2(&setup.actions_, read_end.get(), STDIN_FILENO);
  posix_spawn_file_actions_addopen(&setup.actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // Must follow the open of /dev/null, since it copies whatever standard output is at that point.
  posix_spawn_file_actions_adddup2(&setup.actions_, STDOUT_FILENO, STDERR_FILENO);
  std::string sh = "sh";
  std::string dash_c = "-c";
  std::string text = command;
  char* argv[] = {sh.data(), dash_c.data(), text.data(), nullptr};
  pid_t pid = -1;
  int err = posix_spawn(&pid, "/bin/sh", &setup.actions_, &setup.attr_, argv, environ);
  // posix_spawn returns the error number itself. Success means only that the shell was started; a
  // command it cannot find shows up later as exit status 127.
  if (err != 0) return DosErrorFromErrno(err);
  child = pid;
  out = std::move(write_end);
  return 0;
}

int ErrorOfExit(int status) {
  if (WIFEXITED(status)) {
    switch (WEXITSTATUS(status)) {
      case 0: return 0;
      case 126: return dos::kAccessDenied;
      case 127: return dos::kFileNotFound;
      default: return dos::kWriteFault;
    }
  }
  return dos::kWriteFault;
}

}  // namespace

int PrinterOutput::Open(const PrinterTarget& target) {
  Close();
  switch (target.kind) {
    case PrinterTarget::Kind::kNone: return dos::kNotReady;
    case PrinterTarget::Kind::kPath: return OpenPath(target.target, fd_);
    case PrinterTarget::Kind::kPipe: return StartCommand(target.target, fd_, child_);
  }
  return dos::kNotReady;
}

int PrinterOutput::Write(std::string_view bytes) {
  if (!IsOpen()) return dos::kInvalidHandle;
  SigpipeBlock block;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return DosErrorFromErrno(errno);
    }
    // No progress counts as a fault, as the loop would otherwise never end.
    if (n == 0) return dos::kWriteFault;
    // A write may take only part: if 4096 of 10000 bytes went, the next round offers the other
    // 5904.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int PrinterOutput::Close() {
  int error = 0;
  // The descriptor goes before the wait: a command that reads to the end of its input would not
  // finish while the pipe is open, and waitpid would block for ever.
  if (fd_.valid()) {
    int err = fd_.reset();
    // A reader that left early is the command's business; its exit status tells.
    if (err != 0 && !(child_ > 0 && err == EPIPE)) error = DosErrorFromErrno(err);
  }
  if (child_ > 0) {
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(child_, &status, 0)) < 0 && errno == EINTR) {
    }
    if (got == child_ && error == 0) error = ErrorOfExit(status);
    // Forgotten once waited for, so a second Close, or the destructor, does not wait for a process
    // id that may by then belong to another child.
    child_ = -1;
  }
  return error;
}

}  // namespace kv
