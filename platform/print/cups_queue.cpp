#include "platform/print/cups_queue.h"

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/print/printer.h"

#if KELVORN_HAVE_CUPS
#include <cups/cups.h>
#endif

namespace kv {

#if KELVORN_HAVE_CUPS

namespace {

// libcups, loaded when a queue is first used rather than at start-up: the
// program starts without it and the libraries it brings (TLS, Kerberos,
// service discovery), whose own start-up would run in every start of the
// shell, and a host without it only has no queues.
#define KELVORN_CUPS_FUNCTIONS(X) \
  X(cupsAddOption)                \
  X(cupsCancelJob2)               \
  X(cupsCreateJob)                \
  X(cupsDoRequest)                \
  X(cupsEncryption)               \
  X(cupsFinishDocument)           \
  X(cupsFreeDests)                \
  X(cupsFreeOptions)              \
  X(cupsGetNamedDest)             \
  X(cupsGetOption)                \
  X(cupsLastError)                \
  X(cupsLastErrorString)          \
  X(cupsServer)                   \
  X(cupsStartDocument)            \
  X(cupsUser)                     \
  X(cupsWriteRequestData)         \
  X(httpAssembleURIf)             \
  X(httpClose)                    \
  X(httpConnect2)                 \
  X(httpGetFd)                    \
  X(httpSetTimeout)               \
  X(ippAddBoolean)                \
  X(ippAddString)                 \
  X(ippDelete)                    \
  X(ippFirstAttribute)            \
  X(ippGetInteger)                \
  X(ippGetName)                   \
  X(ippGetString)                 \
  X(ippNewRequest)                \
  X(ippNextAttribute)             \
  X(ippPort)                      \
  /* end */

struct CupsLibrary {
#define KELVORN_CUPS_MEMBER(name) decltype(&::name) name = nullptr;
  KELVORN_CUPS_FUNCTIONS(KELVORN_CUPS_MEMBER)
#undef KELVORN_CUPS_MEMBER
  bool loaded = false;
  std::string why;  // when not loaded
};

#if defined(__APPLE__)
constexpr const char* kCupsLibrary = "libcups.2.dylib";
#else
constexpr const char* kCupsLibrary = "libcups.so.2";
#endif

CupsLibrary LoadCups() {
  CupsLibrary library;
  // Kept loaded for the rest of the run (the library is not made to be unloaded).
  void* handle = ::dlopen(kCupsLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    library.why = std::string("CUPS's library ") + kCupsLibrary + " is not installed.";
    return library;
  }
#define KELVORN_CUPS_LOOKUP(name)                                                  \
  library.name = reinterpret_cast<decltype(library.name)>(::dlsym(handle, #name)); \
  if (!library.name) {                                                             \
    library.why = std::string("CUPS's library lacks ") + #name + ".";              \
    return library;                                                                \
  }
  KELVORN_CUPS_FUNCTIONS(KELVORN_CUPS_LOOKUP)
#undef KELVORN_CUPS_LOOKUP
  library.loaded = true;
  return library;
}

// Loaded once, by the first thread that asks; not changed after that.
const CupsLibrary& Cups() {
  static const CupsLibrary library = LoadCups();
  return library;
}

using Clock = std::chrono::steady_clock;

// A readiness question waits this long for a server that does not answer.
constexpr int kAskConnectMilliseconds = 2000;
constexpr double kAskSeconds = 3.0;
// The worker's connection: how long a connect may take, and how often a
// wait for the server looks whether the job was abandoned meanwhile.
constexpr int kConnectMilliseconds = 5000;
constexpr double kLookSeconds = 0.25;
// How long an abandoned job's cancel is tried for (a stalled server may come back).
constexpr auto kCancelFor = std::chrono::seconds(10);

struct HttpDeleter {
  void operator()(http_t* http) const { Cups().httpClose(http); }
};
using Http = std::unique_ptr<http_t, HttpDeleter>;

struct DestDeleter {
  void operator()(cups_dest_t* dest) const { Cups().cupsFreeDests(1, dest); }
};
using Dest = std::unique_ptr<cups_dest_t, DestDeleter>;

Http Connect(int milliseconds) {
  return Http(Cups().httpConnect2(Cups().cupsServer(), Cups().ippPort(), nullptr, AF_UNSPEC,
                                  Cups().cupsEncryption(), 1, milliseconds, nullptr));
}

std::string ServerUnreachable() {
  const char* server = Cups().cupsServer();
  std::string where = server ? server : "";
  if (!where.empty() && where.front() != '/') where += ":" + std::to_string(Cups().ippPort());
  return "No print server answers at " + where;
}

std::string LastError() {
  const char* text = Cups().cupsLastErrorString();
  return text && *text ? text : "The print server failed the request.";
}

std::string Option(const cups_dest_t& dest, const char* name) {
  const char* value = Cups().cupsGetOption(name, dest.num_options, dest.options);
  return value ? value : "";
}

// "office is stopped" or "office is stopped: Paper jam".
std::string WithMessage(std::string text, const cups_dest_t& dest) {
  const std::string message = Option(dest, "printer-state-message");
  return message.empty() ? text + "." : text + ": " + message;
}

// Signals go to the program's own thread, never to a worker.
class AllSignalsBlocked {
 public:
  AllSignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old_);
  }
  ~AllSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  AllSignalsBlocked(const AllSignalsBlocked&) = delete;
  AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

 private:
  sigset_t old_;
};

}  // namespace

bool CupsBuiltIn() { return true; }

Readiness AskQueue(const std::string& queue) {
  if (!Cups().loaded) return {false, Cups().why};
  Http http = Connect(kAskConnectMilliseconds);
  if (!http) return {false, ServerUnreachable()};
  Cups().httpSetTimeout(http.get(), kAskSeconds, nullptr, nullptr);
  Dest dest(Cups().cupsGetNamedDest(http.get(), queue.empty() ? nullptr : queue.c_str(), nullptr));
  if (!dest) {
    if (queue.empty() && Cups().cupsLastError() <= IPP_STATUS_OK_CONFLICTING)
      return {false, "No default queue is set."};
    return {false, LastError()};
  }
  const std::string name = dest->name;
  if (Option(*dest, "printer-is-accepting-jobs") == "false")
    return {false, WithMessage(name + " is not accepting jobs", *dest)};
  if (Option(*dest, "printer-state") == std::to_string(IPP_PSTATE_STOPPED))
    return {false, WithMessage(name + " is stopped", *dest)};
  return {true, name + " accepts jobs"};
}

struct CupsJob::Shared {
  std::string queue;
  std::string title;
  bool raw = false;

  std::mutex mutex;
  std::condition_variable to_worker;  // text, the end of it, or the job abandoned
  std::condition_variable to_caller;  // room, or the job ended
  std::string text;                   // handed over, not yet taken by the worker
  bool end_of_document = false;
  bool ended = false;
  bool failed = false;
  std::string reason;
  int fd = -1;  // the worker's connection, to cut it from outside
  std::atomic<int> abandoned{0};

  void Fail(std::string why) {
    std::lock_guard lock(mutex);
    if (!failed) reason = std::move(why);
    failed = true;
  }
  bool Abandoned() const { return abandoned.load() != 0; }
};

namespace {

// The worker's connection, known to Abandon while it is open.
class ConnectionShown {
 public:
  ConnectionShown(CupsJob::Shared& s, int fd) : s_(s) {
    std::lock_guard lock(s_.mutex);
    s_.fd = fd;
    if (s_.Abandoned()) ::shutdown(fd, SHUT_RDWR);
  }
  ~ConnectionShown() {
    std::lock_guard lock(s_.mutex);
    s_.fd = -1;
  }
  ConnectionShown(const ConnectionShown&) = delete;
  ConnectionShown& operator=(const ConnectionShown&) = delete;

 private:
  CupsJob::Shared& s_;
};

// While the server keeps the worker waiting: go on waiting unless the job was abandoned.
int KeepWaiting(http_t*, void* data) { return static_cast<CupsJob::Shared*>(data)->Abandoned() ? 0 : 1; }

// Cancels the job, trying again while the server does not answer, for a bounded time.
void Cancel(const std::string& dest, int job) {
  const auto until = Clock::now() + kCancelFor;
  while (Clock::now() < until) {
    Http http = Connect(kConnectMilliseconds);
    if (http) {
      Cups().httpSetTimeout(http.get(), 5.0, nullptr, nullptr);
      const ipp_status_t status = Cups().cupsCancelJob2(http.get(), dest.c_str(), job, 0);
      // Done, or nothing to cancel any more (finished, cancelled, gone).
      if (status <= IPP_STATUS_OK_CONFLICTING || status == IPP_STATUS_ERROR_NOT_POSSIBLE ||
          status == IPP_STATUS_ERROR_NOT_FOUND)
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

// The option that marks a job as this one's, so that a job whose creation
// was cut off (its number never came back) can still be found and cancelled.
constexpr const char* kMarkOption = "kelvorn-job-mark";

// Unique to this job: the process, the clock and the job's own shared state.
std::string NewMark(const void* job) {
  return std::to_string(::getpid()) + "-" + std::to_string(Clock::now().time_since_epoch().count()) + "-" +
         std::to_string(reinterpret_cast<std::uintptr_t>(job));
}

// The jobs of ours on `dest` not yet done that carry `mark`; false when the server did not answer.
bool FindMarked(http_t* http, const std::string& dest, const std::string& mark, std::vector<int>& found) {
  char uri[1024];
  Cups().httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                          "/printers/%s", dest.c_str());
  ipp_t* request = Cups().ippNewRequest(IPP_OP_GET_JOBS);
  Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                      Cups().cupsUser());
  Cups().ippAddBoolean(request, IPP_TAG_OPERATION, "my-jobs", 1);
  Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "not-completed");
  // (A job's own attributes are all asked for: the server does not list the mark as one it knows.)
  Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "all");
  ipp_t* response = Cups().cupsDoRequest(http, request, "/");
  if (!response) return false;
  // One job's attributes after another, parted by a nameless separator.
  int id = 0;
  bool marked = false;
  auto job_ends = [&] {
    if (id > 0 && marked) found.push_back(id);
    id = 0;
    marked = false;
  };
  for (ipp_attribute_t* a = Cups().ippFirstAttribute(response); a; a = Cups().ippNextAttribute(response)) {
    if (!Cups().ippGetName(a)) {
      job_ends();
      continue;
    }
    const std::string_view attr = Cups().ippGetName(a);
    if (attr == "job-id") id = Cups().ippGetInteger(a, 0);
    const char* value = Cups().ippGetString(a, 0, nullptr);
    if (attr == kMarkOption && value && mark == value) marked = true;
  }
  job_ends();
  const bool answered = Cups().cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
  Cups().ippDelete(response);
  return answered;
}

// A job whose creation was cut off may still come into being once the
// server goes on: it is looked for by its mark, for a little while after the
// server answers, and cancelled.
void CancelMarked(const std::string& dest, const std::string& mark) {
  const auto until = Clock::now() + kCancelFor;
  int answers = 0;
  while (Clock::now() < until && answers < 3) {
    Http http = Connect(kConnectMilliseconds);
    if (http) {
      Cups().httpSetTimeout(http.get(), 5.0, nullptr, nullptr);
      std::vector<int> found;
      if (FindMarked(http.get(), dest, mark, found)) ++answers;
      for (int job : found) Cups().cupsCancelJob2(http.get(), dest.c_str(), job, 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
}

void Work(CupsJob::Shared& s) {
  if (!Cups().loaded) return s.Fail(Cups().why);
  Http http = Connect(kConnectMilliseconds);
  if (!http) return s.Fail(ServerUnreachable());
  // The connection can be cut from outside while it is open, and only then.
  ConnectionShown shown(s, Cups().httpGetFd(http.get()));
  Cups().httpSetTimeout(http.get(), kLookSeconds, KeepWaiting, &s);
  Dest dest(Cups().cupsGetNamedDest(http.get(), s.queue.empty() ? nullptr : s.queue.c_str(), nullptr));
  if (!dest) return s.Fail(s.queue.empty() ? "No default queue is set." : LastError());
  const std::string name = dest->name;
  const std::string mark = NewMark(&s);
  cups_option_t* options = nullptr;
  const int option_count = Cups().cupsAddOption(kMarkOption, mark.c_str(), 0, &options);
  const int job = Cups().cupsCreateJob(http.get(), name.c_str(), s.title.c_str(), option_count, options);
  Cups().cupsFreeOptions(option_count, options);
  if (job == 0) {
    if (!s.Abandoned()) return s.Fail(LastError());
    return CancelMarked(name, mark);
  }
  bool ok = !s.Abandoned() &&
            Cups().cupsStartDocument(http.get(), name.c_str(), job, s.title.c_str(),
                                     s.raw ? CUPS_FORMAT_RAW : CUPS_FORMAT_TEXT, 1) == HTTP_STATUS_CONTINUE;
  std::string piece;
  while (ok) {
    bool last = false;
    {
      std::unique_lock lock(s.mutex);
      s.to_worker.wait(lock, [&] { return !s.text.empty() || s.end_of_document || s.Abandoned(); });
      if (s.Abandoned()) break;
      piece.swap(s.text);
      s.text.clear();
      last = s.end_of_document && piece.empty();
    }
    s.to_caller.notify_all();
    if (last) break;
    ok = Cups().cupsWriteRequestData(http.get(), piece.data(), piece.size()) == HTTP_STATUS_CONTINUE;
    piece.clear();
  }
  if (ok && !s.Abandoned())
    ok = Cups().cupsFinishDocument(http.get(), name.c_str()) <= IPP_STATUS_OK_CONFLICTING;
  if (ok && !s.Abandoned()) return;
  if (!s.Abandoned()) s.Fail(LastError());
  // Nothing held is left behind: the job goes, on a connection of its own.
  Cancel(name, job);
}

}  // namespace

CupsJob::CupsJob(std::string queue, std::string title, bool raw) : shared_(std::make_shared<Shared>()) {
  shared_->queue = std::move(queue);
  shared_->title = std::move(title);
  shared_->raw = raw;
  AllSignalsBlocked blocked;  // the worker starts with every signal blocked
  worker_ = std::thread([s = shared_] {
    Work(*s);
    {
      std::lock_guard lock(s->mutex);
      s->ended = true;
    }
    s->to_caller.notify_all();
  });
}

CupsJob::~CupsJob() {
  if (!WaitEnded(0)) Abandon();
  worker_.join();
}

bool CupsJob::Write(std::string_view bytes, std::size_t& taken) {
  taken = 0;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->failed) return false;
    if (shared_->ended) {
      shared_->failed = true;
      if (shared_->reason.empty()) shared_->reason = "The job has ended.";
      return false;
    }
    const std::size_t room = kRoom - std::min(kRoom, shared_->text.size());
    taken = std::min(room, bytes.size());
    shared_->text.append(bytes.substr(0, taken));
  }
  if (taken > 0) shared_->to_worker.notify_one();
  return true;
}

void CupsJob::WaitRoom(int milliseconds) {
  std::unique_lock lock(shared_->mutex);
  auto room = [&] { return shared_->text.size() < kRoom || shared_->failed || shared_->ended; };
  if (milliseconds < 0) {
    shared_->to_caller.wait(lock, room);
  } else {
    shared_->to_caller.wait_for(lock, std::chrono::milliseconds(milliseconds), room);
  }
}

void CupsJob::EndOfDocument() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->end_of_document = true;
  }
  shared_->to_worker.notify_one();
}

bool CupsJob::WaitEnded(int milliseconds) {
  std::unique_lock lock(shared_->mutex);
  return shared_->to_caller.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                     [&] { return shared_->ended; });
}

void CupsJob::Abandon() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->abandoned = 1;
    // Cut the connection: a worker waiting on the server wakes at once.
    if (shared_->fd >= 0) ::shutdown(shared_->fd, SHUT_RDWR);
  }
  shared_->to_worker.notify_one();
}

bool CupsJob::Failed() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->failed;
}

std::string CupsJob::Reason() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->reason;
}

#else  // without libcups

namespace {
constexpr std::string_view kNotBuiltIn = "This kelvorn was built without CUPS.";
}

struct CupsJob::Shared {};

bool CupsBuiltIn() { return false; }

Readiness AskQueue(const std::string&) { return {false, std::string(kNotBuiltIn)}; }

CupsJob::CupsJob(std::string, std::string, bool) {}
CupsJob::~CupsJob() = default;
bool CupsJob::Write(std::string_view, std::size_t& taken) {
  taken = 0;
  return false;
}
void CupsJob::WaitRoom(int) {}
void CupsJob::EndOfDocument() {}
bool CupsJob::WaitEnded(int) { return true; }
void CupsJob::Abandon() {}
bool CupsJob::Failed() const { return true; }
std::string CupsJob::Reason() const { return std::string(kNotBuiltIn); }

#endif

}  // namespace kv
