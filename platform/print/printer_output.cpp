#include "platform/print/printer_output.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "platform/base/dos_error.h"
#include "platform/base/fixed_text.h"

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
    was_pending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeBlock() {
    if (!was_pending_) {
      sigset_t pending;
      sigemptyset(&pending);
      if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
        const timespec zero{};
        while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
        }
      }
    }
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

DosError OpenPath(const std::string& path, FileHandle& out) {
  // Non-blocking open, so that a FIFO without a reader fails at once; and it
  // stays non-blocking, so that a slow device never holds the program.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return DosErrorFromErrno(errno);
  out = FileHandle(fd);
  return DosError::kNone;
}

DosError StartCommand(const std::string& command, FileHandle& out, FileHandle& errors, pid_t& child) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return DosErrorFromErrno(errno);
  FileHandle read_end(fds[0]);
  FileHandle write_end(fds[1]);
  // The command's error output, read for the reason of a failure.
  // (Its read end alone is non-blocking: the command writes as to any pipe.)
  if (::pipe2(fds, O_CLOEXEC) != 0) return DosErrorFromErrno(errno);
  FileHandle errors_read(fds[0]);
  FileHandle errors_write(fds[1]);
  if (::fcntl(errors_read.get(), F_SETFL, O_NONBLOCK) != 0) return DosErrorFromErrno(errno);
  int flags = ::fcntl(write_end.get(), F_GETFL);
  if (flags < 0 || ::fcntl(write_end.get(), F_SETFL, flags | O_NONBLOCK) != 0)
    return DosErrorFromErrno(errno);
#if defined(F_SETPIPE_SZ)
  // A small pipe: text the command has not read yet is what a stop cannot
  // take back; smaller than this costs throughput.
  ::fcntl(write_end.get(), F_SETPIPE_SZ, 16384);
#endif
  SpawnSetup setup;
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&setup.attr_, &all);
  posix_spawnattr_setsigmask(&setup.attr_, &none);
  // In this process's group: the command is part of the job, and stops and
  // goes on with it.
  posix_spawnattr_setflags(&setup.attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawn_file_actions_adddup2(&setup.actions_, read_end.get(), STDIN_FILENO);
  posix_spawn_file_actions_addopen(&setup.actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions_, errors_write.get(), STDERR_FILENO);
  std::string sh = "sh";
  std::string dash_c = "-c";
  std::string text = command;
  char* argv[] = {sh.data(), dash_c.data(), text.data(), nullptr};
  pid_t pid = -1;
  int err = posix_spawn(&pid, "/bin/sh", &setup.actions_, &setup.attr_, argv, environ);
  if (err != 0) return DosErrorFromErrno(err);
  child = pid;
  out = std::move(write_end);
  errors = std::move(errors_read);
  return DosError::kNone;
}

DosError ErrorOfExit(int status) {
  if (WIFEXITED(status)) {
    switch (WEXITSTATUS(status)) {
      case 0: return DosError::kNone;
      case 126: return DosError::kAccessDenied;
      case 127: return DosError::kFileNotFound;
      default: return DosError::kWriteFault;
    }
  }
  return DosError::kWriteFault;
}

constexpr std::size_t kMaxTree = 256;

// A process and its descendants, where the host lists a thread's children
// (/proc/PID/task/TID/children); elsewhere the process alone.
std::vector<pid_t> ProcessTree(pid_t root) {
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size() && tree.size() < kMaxTree; ++i) {
    const std::string tasks = "/proc/" + std::to_string(tree[i]) + "/task";
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
      std::ifstream children(task.path() / "children");
      pid_t child = 0;
      while (children >> child && tree.size() < kMaxTree) {
        if (child > 0 && std::find(tree.begin(), tree.end(), child) == tree.end()) tree.push_back(child);
      }
    }
  }
  return tree;
}

void Signal(std::span<const pid_t> pids, int sig) {
  for (pid_t pid : pids) ::kill(pid, sig);
}

void Sleep(int milliseconds) {
  timespec t{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

constexpr int kBusyMilliseconds = 5;
// A reason longer than this is of no use on one line.
constexpr std::size_t kLongestReason = 200;

}  // namespace

DosError PrinterOutput::Open(const PrinterTarget& target, const std::string& title) {
  CloseSoon();
  abandoned_.reset();  // a stopped job's worker has done by now, or its bounded cancel ends
  reason_.clear();
  first_error_line_.clear();
  error_line_complete_ = false;
  nothing_printed_ = true;
  delivered_ = 0;
  switch (target.kind) {
    case PrinterTarget::Kind::kNone: return DosError::kNotReady;
    case PrinterTarget::Kind::kPath: return OpenPath(target.target, fd_);
    case PrinterTarget::Kind::kPipe: return StartCommand(target.target, fd_, errors_, child_);
    case PrinterTarget::Kind::kCups:
      if (!CupsBuiltIn()) {
        reason_ = CupsJob(target.target, title, false).Reason();
        return DosError::kNotReady;
      }
      // The PC's bytes go to the printer as they are; UTF-8 is text for the server to print.
      job_ = std::make_unique<CupsJob>(target.target, title, target.encoding == TextEncoding::kCp437);
      return DosError::kNone;
  }
  return DosError::kNotReady;
}

void PrinterOutput::ReadErrors() {
  if (!errors_.valid()) return;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(errors_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errors_.reset();  // the end: nothing more to wait for
    if (n <= 0) return;           // (or nothing now)
    for (std::string_view rest(buffer, static_cast<std::size_t>(n));
         !rest.empty() && !error_line_complete_;) {
      const std::size_t end = rest.find('\n');
      const std::string_view part = rest.substr(0, end);
      first_error_line_.append(
          part.substr(0, kLongestReason - std::min(kLongestReason, first_error_line_.size())));
      if (end == std::string_view::npos) break;
      // A blank first line says nothing: the next one is taken.
      error_line_complete_ = first_error_line_.find_first_not_of(" \t\r") != std::string::npos;
      if (!error_line_complete_) first_error_line_.clear();
      rest.remove_prefix(end + 1);
    }
  }
}

DosError PrinterOutput::JobFailed() {
  reason_ = job_->Reason();
  nothing_printed_ = true;
  // Its worker cancels what the server holds of it, without keeping the caller.
  abandoned_ = std::move(job_);
  return DosError::kWriteFault;
}

DosError PrinterOutput::WriteSome(std::string_view bytes, std::size_t& taken) {
  taken = 0;
  if (!IsOpen()) return DosError::kInvalidHandle;
  if (bytes.empty()) return DosError::kNone;
  if (job_) {
    if (!job_->Write(bytes.substr(0, kPiece), taken)) return JobFailed();
    return DosError::kNone;
  }
  ReadErrors();
  SigpipeBlock block;
  for (;;) {
    ssize_t n = ::write(fd_.get(), bytes.data(), std::min(bytes.size(), kPiece));
    if (n >= 0) {
      taken = static_cast<std::size_t>(n);
      delivered_ += taken;
      ready_spurious_ = false;
      return n == 0 ? DosError::kWriteFault : DosError::kNone;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return DosError::kNone;
    return DosErrorFromErrno(errno);
  }
}

void PrinterOutput::WaitWritable(int milliseconds) {
  if (!IsOpen()) return;
  if (job_) return job_->WaitRoom(milliseconds);
  // A device that says it is writable and yet takes nothing (a printer port
  // without a poll) is waited for by the clock.
  if (ready_spurious_) {
    Sleep(milliseconds < 0 ? kBusyMilliseconds : std::min(milliseconds, kBusyMilliseconds));
    return;
  }
  // A command's error output is read meanwhile: one that says much before
  // it reads on must not wait for us while we wait for it.
  pollfd p[2] = {{fd_.get(), POLLOUT, 0}, {errors_.get(), POLLIN, 0}};
  const nfds_t count = errors_.valid() ? 2 : 1;
  int n;
  while ((n = ::poll(p, count, milliseconds)) < 0 && errno == EINTR) {
  }
  if (count == 2 && p[1].revents != 0) ReadErrors();
  ready_spurious_ = n > 0 && (p[0].revents & POLLOUT) != 0;
}

DosError PrinterOutput::CloseTarget() {
  if (!fd_.valid()) return DosError::kNone;
  nothing_printed_ = delivered_ == 0;
  int err = fd_.reset();
  // A reader that left early is the command's business; its exit status tells.
  if (err != 0 && !(child_ > 0 && err == EPIPE)) return DosErrorFromErrno(err);
  return DosError::kNone;
}

bool PrinterOutput::Reap(int milliseconds, DosError& error) {
  if (child_ <= 0) return true;
  // Polled, not waited for: the command's error output is read meanwhile,
  // so that a command with much to say is never stuck on it.
  for (int waited = 0;; waited += kBusyMilliseconds) {
    int status = 0;
    ReadErrors();
    pid_t got = ::waitpid(child_, &status, WNOHANG);
    if (got < 0 && errno == EINTR) continue;
    if (got == child_ || got < 0) {
      if (got == child_) error = ErrorOfExit(status);
      child_ = -1;
      ReadErrors();
      errors_.reset();
      reason_ = std::string(Trim(first_error_line_));
      // A command that failed refused the job (as a spooler does): nothing printed.
      if (error != DosError::kNone) nothing_printed_ = true;
      return true;
    }
    if (milliseconds >= 0 && waited >= milliseconds) return false;
    Sleep(kBusyMilliseconds);
  }
}

DosError PrinterOutput::Close(const std::function<bool()>& busy, bool* stopped) {
  if (job_) {
    job_->EndOfDocument();
    while (!job_->WaitEnded(busy ? kBusyMilliseconds : 60 * 1000)) {
      if (busy && !busy()) {
        if (stopped) *stopped = true;
        CloseSoon();
        return DosError::kNone;
      }
    }
    if (job_->Failed()) return JobFailed();
    nothing_printed_ = false;
    job_.reset();
    return DosError::kNone;
  }
  DosError error = CloseTarget();
  if (child_ <= 0) return error;
  DosError exit_error = DosError::kNone;
  if (!busy) {
    Reap(-1, exit_error);
    return error != DosError::kNone ? error : exit_error;
  }
  while (!Reap(0, exit_error)) {
    if (!busy()) {
      if (stopped) *stopped = true;
      CloseSoon();
      return DosError::kNone;
    }
    Sleep(kBusyMilliseconds);
  }
  return error != DosError::kNone ? error : exit_error;
}

DosError PrinterOutput::CloseSoon() {
  if (job_) {
    // Its worker cancels it, once the server answers; kept till then.
    const bool failed = job_->Failed();
    if (failed) reason_ = job_->Reason();
    nothing_printed_ = true;
    job_->Abandon();
    abandoned_ = std::move(job_);
    return failed ? DosError::kWriteFault : DosError::kNone;
  }
  DosError error = CloseTarget();
  if (child_ <= 0) return error;
  DosError exit_error = DosError::kNone;
  if (Reap(kGraceMilliseconds, exit_error)) return error != DosError::kNone ? error : exit_error;
  // The command with what it started (a shell runs its commands as children);
  // a stopped one is woken to hear it.
  std::vector<pid_t> tree = ProcessTree(child_);
  Signal(tree, SIGTERM);
  Signal(tree, SIGCONT);
  if (!Reap(kTermMilliseconds, exit_error)) {
    for (pid_t pid : ProcessTree(child_)) {
      if (std::find(tree.begin(), tree.end(), pid) == tree.end()) tree.push_back(pid);
    }
    Signal(tree, SIGKILL);
    Reap(-1, exit_error);
  } else {
    Signal(std::span(tree).subspan(1), SIGKILL);  // those that ignored SIGTERM, now orphans
  }
  return error;
}

}  // namespace kv
