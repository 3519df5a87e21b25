// Queues of the host's print server (CUPS), through libcups: whether a queue
// can take a job, and a job written to it without ever blocking the caller.
// The server is the one libcups finds (CUPS_SERVER, ~/.cups/client.conf,
// /etc/cups/client.conf, else the local scheduler). A build without libcups
// keeps the interface: every queue is then not ready, and says why.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace kv {

struct Readiness;

// Whether this build prints through libcups.
bool CupsBuiltIn();

// Asks the server about `queue` (empty: the default destination): ready when
// it exists, accepts jobs and is not stopped; otherwise the reason, in the
// server's words where it gave some. Bounded in time (a few seconds for a
// server that does not answer).
Readiness AskQueue(const std::string& queue);

// One job on a queue. The talk with the server runs on a worker thread of
// the job's own: the caller hands it text in pieces (never waiting longer
// than it asks to) and learns how it ended. The worker creates the job named
// after the document, sends the document as it comes and finishes it; a job
// that fails or is abandoned is cancelled, so that nothing held is left on
// the server.
class CupsJob {
 public:
  // Text held for the worker at most; more waits for room.
  static constexpr std::size_t kRoom = 64 * 1024;

  // Starts the job on `queue` (empty: the default destination); `raw`
  // sends the bytes to the printer unfiltered instead of as text/plain.
  CupsJob(std::string queue, std::string title, bool raw);
  // Abandons an unfinished job; waits for the worker, which is bounded.
  ~CupsJob();
  CupsJob(const CupsJob&) = delete;
  CupsJob& operator=(const CupsJob&) = delete;

  // Takes what there is room for now (`taken`, 0 when none); false once
  // the job has failed.
  bool Write(std::string_view bytes, std::size_t& taken);
  // Waits at most `milliseconds` (-1: as long as it takes) for room, or
  // for the job to fail.
  void WaitRoom(int milliseconds);
  // No more text: the worker finishes the document.
  void EndOfDocument();
  // Waits at most `milliseconds` for the job to have ended (finished,
  // failed or abandoned); true when it has.
  bool WaitEnded(int milliseconds);
  // Abandons the job at once: the connection is cut, and the worker cancels
  // the job once the server answers (for a bounded time).
  void Abandon();

  // A failed job prints nothing: it is cancelled.
  bool Failed() const;
  // Why the job failed, in the server's words where it gave some.
  std::string Reason() const;

  // What the job's worker and its caller share.
  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::thread worker_;
};

}  // namespace kv
