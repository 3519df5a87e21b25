#include "platform/print/print_job.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "platform/base/dos_error.h"
#include "tests/support/fake_environment.h"
#include "tests/support/temp_dir.h"

namespace kv {
namespace {

using test::FakeEnvironment;
using test::TempDir;

// A print job on LPT1 mapped to `target`.
struct Job {
  explicit Job(const std::string& target)
      : device("LPT1"), job("GENERIC PRINTER", device, FakeEnvironment({{"KELVORN_LPT1", target}})) {}
  std::string device;
  PrintJob job;
  PendingError error;
};

std::string Lines(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += "line " + std::to_string(i) + "\r\n";
  return out;
}

bool PrintAll(Job& j, int from, int to) {
  for (int i = from; i <= to; ++i) {
    if (!j.job.PrintDetail("line " + std::to_string(i) + std::string(200, ' '), j.error)) return false;
  }
  return true;
}

TEST(PrintJob, PagesOf59LinesEndedByFormFeeds) {
  struct Case {
    int lines;
    std::string expected;
  };
  const Case cases[] = {
      {1, Lines(1, 1) + "\f"},
      {59, Lines(1, 59) + "\f"},
      {60, Lines(1, 59) + "\f" + Lines(60, 60) + "\f"},
      {118, Lines(1, 59) + "\f" + Lines(60, 118) + "\f"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Job j((dir / "out.prn").string());
    ASSERT_TRUE(j.job.OpenPrintJob(j.error)) << j.error.Code();
    ASSERT_TRUE(PrintAll(j, 1, c.lines));
    ASSERT_TRUE(j.job.ClosePrintJob(j.error));
    EXPECT_FALSE(j.job.IsOpen());
    EXPECT_EQ(dir.Read("out.prn"), c.expected) << c.lines;
  }
}

TEST(PrintJob, LongLinesGoOnOverTheNextLinesAndPages) {
  TempDir dir;
  Job j((dir / "out.prn").string());
  std::string long_line;
  for (int i = 0; i < 200; ++i) long_line.push_back(static_cast<char>('A' + i % 26));
  ASSERT_TRUE(j.job.OpenPrintJob(j.error));
  ASSERT_TRUE(PrintAll(j, 1, 58));
  ASSERT_TRUE(j.job.PrintDetail(long_line + "   ", j.error));
  ASSERT_TRUE(j.job.PrintDetail(std::string(255, ' '), j.error));
  ASSERT_TRUE(j.job.ClosePrintJob(j.error));
  EXPECT_EQ(dir.Read("out.prn"), Lines(1, 58) + long_line.substr(0, 80) + "\r\n\f" +
                                     long_line.substr(80, 80) + "\r\n" + long_line.substr(160) + "\r\n" +
                                     "\r\n\f");
}

TEST(PrintJob, EmptyJobOpensAndClosesTheDeviceAndAppendsToFiles) {
  TempDir dir;
  dir.Write("out.prn", "earlier job\r\n");
  Job j((dir / "out.prn").string());
  ASSERT_TRUE(j.job.OpenPrintJob(j.error));
  EXPECT_TRUE(j.job.IsOpen());
  ASSERT_TRUE(j.job.ClosePrintJob(j.error));
  EXPECT_EQ(dir.Read("out.prn"), "earlier job\r\n");  // no empty page
  ASSERT_TRUE(j.job.OpenPrintJob(j.error));
  ASSERT_TRUE(j.job.PrintDetail("next", j.error));
  ASSERT_TRUE(j.job.ClosePrintJob(j.error));
  EXPECT_EQ(dir.Read("out.prn"), "earlier job\r\nnext\r\n\f");
  EXPECT_TRUE(j.job.ClosePrintJob(j.error));  // nothing when not open
  EXPECT_FALSE(j.job.PrintDetail("not open", j.error));

  // The command of an empty job runs too.
  Job piped("|cat > '" + (dir / "piped.prn").string() + "'");
  ASSERT_TRUE(piped.job.OpenPrintJob(piped.error));
  ASSERT_TRUE(piped.job.ClosePrintJob(piped.error));
  EXPECT_TRUE(std::filesystem::exists(dir / "piped.prn"));
}

TEST(PrintJob, PipeTargetReceivesTheText) {
  TempDir dir;
  Job j("|cat > '" + (dir / "piped.prn").string() + "'");
  ASSERT_TRUE(j.job.OpenPrintJob(j.error));
  ASSERT_TRUE(PrintAll(j, 1, 3000));  // more than the pipe and the output buffer hold
  ASSERT_TRUE(j.job.ClosePrintJob(j.error)) << j.error.Code();
  std::string expected;
  for (int first = 1; first <= 3000; first += 59) expected += Lines(first, std::min(first + 58, 3000)) + "\f";
  EXPECT_EQ(dir.Read("piped.prn"), expected);
}

// The code page at the printer: a path gets the PC's bytes, a command UTF-8,
// unless the port's setting says otherwise.
TEST(PrintJob, TextGoesOutInTheTargetsCodePage) {
  const std::string text =
      "Gr\x94\xE1"
      "e \x01 \xC9\xCD\xBB 20 \xF8"
      "C";
  const std::string pc = text + "\r\n\f";
  const std::string utf8 =
      "Gr\xC3\xB6\xC3\x9F"
      "e \xE2\x98\xBA \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 20 \xC2\xB0"
      "C\r\n\f";
  struct Case {
    bool pipe;
    const char* setting;  // nullptr: unset
    const std::string& expected;
  };
  const Case cases[] = {
      {false, nullptr, pc},  {false, "utf8", utf8}, {false, "UTF-8", utf8}, {false, "bogus", pc},
      {true, nullptr, utf8}, {true, "pc", pc},      {true, "Pc", pc},       {true, "utf8", utf8},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string out = (dir / "out.prn").string();
    std::map<std::string, std::string> vars = {{"KELVORN_LPT1", c.pipe ? "|cat > '" + out + "'" : out}};
    if (c.setting) vars["KELVORN_LPT1_CODEPAGE"] = c.setting;
    const std::string device = "LPT1";
    PrintJob job("GENERIC PRINTER", device, FakeEnvironment(vars));
    PendingError error;
    ASSERT_TRUE(job.OpenPrintJob(error));
    ASSERT_TRUE(job.PrintDetail(text, error));
    ASSERT_TRUE(job.ClosePrintJob(error));
    EXPECT_EQ(dir.Read("out.prn"), c.expected) << c.pipe << " " << (c.setting ? c.setting : "unset");
  }
}

// A command's first line of error output is the failure's reason; one that
// says much before it reads its input is still read to the end (the print
// engine drains its error output while it waits to write).
TEST(PrintJob, ACommandsErrorOutputIsItsReason) {
  TempDir dir;
  const std::string out = (dir / "out.prn").string();
  const std::string device = "LPT1";
  PrintJob job("GENERIC PRINTER", device,
               FakeEnvironment({{"KELVORN_LPT1",
                                 "|{ echo; echo '  lp: refused  '; echo more; "
                                 "head -c 300000 /dev/zero; } >&2; cat > '" +
                                     out + "'; exit 3"}}));
  PendingError error;
  ASSERT_TRUE(job.OpenPrintJob(error));
  for (int i = 1; i <= 3000; ++i) ASSERT_TRUE(job.PrintDetail("line " + std::to_string(i), error));
  EXPECT_FALSE(job.ClosePrintJob(error));
  EXPECT_EQ(error.Code(), DosError::kWriteFault);
  EXPECT_EQ(job.FailureReason(), "lp: refused");
  EXPECT_TRUE(job.NothingPrinted());  // the command failed: it refused the job
  const std::string printed = dir.Read("out.prn");
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 3000);
}

// A path that took some of the text before failing printed part of it.
TEST(PrintJob, WhatWasPrintedBeforeAFailure) {
  struct Case {
    const char* target;
    bool nothing;
  };
  const Case cases[] = {{"/dev/full", true}, {"|head -c 100 > /dev/null; exit 0", false}};
  for (const Case& c : cases) {
    const std::string device = "LPT1";
    PrintJob job("GENERIC PRINTER", device, FakeEnvironment({{"KELVORN_LPT1", c.target}}));
    PendingError error;
    ASSERT_TRUE(job.OpenPrintJob(error));
    bool ok = true;
    for (int i = 1; i <= 20000 && ok; ++i) ok = job.PrintDetail("line " + std::to_string(i), error);
    if (ok) ok = job.ClosePrintJob(error);
    EXPECT_FALSE(ok) << c.target;
    EXPECT_EQ(job.NothingPrinted(), c.nothing) << c.target;
  }
}

bool SigpipePending() {
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  return sigismember(&pending, SIGPIPE) == 1;
}

// A device that fails ends the job with an error naming it; the process
// lives on (SIGPIPE is at its default here, so one delivered would end it).
TEST(PrintJob, FailingDeviceEndsTheJobWithAnError) {
  struct Case {
    const char* target;
    DosError code;
  };
  const Case cases[] = {
      {"|false", DosError::kWriteFault},                  // exits at once, usually before the writes
      {"|head -c 10 >/dev/null", DosError::kWriteFault},  // closes its input while we write
      {"|exit 3", DosError::kWriteFault},
      {"|no-such-program-kv", DosError::kFileNotFound},
      {"/dev/full", DosError::kDiskFull},
  };
  ASSERT_EQ(signal(SIGPIPE, SIG_DFL), SIG_DFL);
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  for (const Case& c : cases) {
    Job j(c.target);
    ASSERT_TRUE(j.job.OpenPrintJob(j.error)) << c.target;
    bool printed = PrintAll(j, 1, 20000);
    bool closed = j.job.ClosePrintJob(j.error);
    EXPECT_FALSE(printed && closed) << c.target;
    EXPECT_FALSE(j.job.IsOpen()) << c.target;
    EXPECT_EQ(j.error.Code(), c.code) << c.target;
    EXPECT_EQ(j.error.File(), "LPT1") << c.target;
    EXPECT_FALSE(SigpipePending()) << c.target;
  }
  sigset_t after;
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  EXPECT_EQ(sigismember(&after, SIGPIPE), sigismember(&before, SIGPIPE));
}

TEST(PrintJob, OpenFailuresNameTheDevice) {
  std::string device = "com1";
  PrintJob unmapped("GENERIC PRINTER", device, FakeEnvironment({}));
  PendingError error;
  EXPECT_FALSE(unmapped.OpenPrintJob(error));
  EXPECT_EQ(error.Code(), DosError::kNotReady);
  EXPECT_EQ(error.File(), "COM1");

  TempDir dir;
  Job missing_dir((dir / "no" / "out.prn").string());
  EXPECT_FALSE(missing_dir.job.OpenPrintJob(missing_dir.error));
  EXPECT_EQ(missing_dir.error.Code(), DosError::kFileNotFound);
  EXPECT_EQ(missing_dir.error.File(), "LPT1");

  device = "LPT1";
  PrintJob unknown_type("DOT MATRIX 9000", device, FakeEnvironment({{"KELVORN_LPT1", (dir / "x").string()}}));
  EXPECT_FALSE(unknown_type.OpenPrintJob(error));
  EXPECT_EQ(error.Code(), DosError::kInvalidFunction);
}

// The device variable is read when the job opens.
TEST(PrintJob, DeviceVariableIsReadAtOpen) {
  TempDir dir;
  std::string device = "    ";
  PrintJob job("GENERIC PRINTER", device,
               FakeEnvironment({{"KELVORN_LPT2", (dir / "two.prn").string()},
                                {"KELVORN_LPT3", (dir / "three.prn").string()}}));
  PendingError error;
  device = "LPT3";
  ASSERT_TRUE(job.OpenPrintJob(error));
  device = "LPT2";
  ASSERT_TRUE(job.PrintDetail("x", error));
  ASSERT_TRUE(job.ClosePrintJob(error));
  EXPECT_EQ(dir.Read("three.prn"), "x\r\n\f");
  EXPECT_FALSE(std::filesystem::exists(dir / "two.prn"));
}

// The signals of a line "SigXxx:\t<hex mask>" of /proc/self/status, up to 31.
unsigned long StandardSignals(const std::string& status, const std::string& field) {
  std::size_t at = status.find(field + ":\t");
  if (at == std::string::npos) return ~0ul;
  return std::stoul(status.substr(at + field.size() + 2, 16), nullptr, 16) & 0x7FFFFFFFul;
}

// The command runs with default signal dispositions and nothing blocked,
// whatever this process has set.
TEST(PrintJob, CommandGetsDefaultSignalDispositions) {
  TempDir dir;
  auto* old_int = signal(SIGINT, SIG_IGN);
  auto* old_pipe = signal(SIGPIPE, SIG_IGN);
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigset_t old_mask;
  pthread_sigmask(SIG_BLOCK, &usr1, &old_mask);
  {
    Job j("|grep -E '^Sig(Ign|Blk)' /proc/self/status > '" + (dir / "status").string() + "'");
    ASSERT_TRUE(j.job.OpenPrintJob(j.error));
    ASSERT_TRUE(j.job.ClosePrintJob(j.error));
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  signal(SIGINT, old_int);
  signal(SIGPIPE, old_pipe);
  const std::string status = dir.Read("status");
  EXPECT_EQ(StandardSignals(status, "SigBlk"), 0ul) << status;
  EXPECT_EQ(StandardSignals(status, "SigIgn"), 0ul) << status;
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// Whether a process of that id is still there (a zombie counts).
bool ProcessThere(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// Whether it still runs: there and not a zombie (an orphan's zombie waits for whoever adopted it).
bool StillRunning(pid_t pid) {
  if (!ProcessThere(pid)) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

pid_t ReadPid(const std::filesystem::path& file) {
  for (int tries = 0; tries < 500; ++tries) {  // the command writes it as it starts
    std::ifstream in(file);
    pid_t pid = 0;
    if (in >> pid && pid > 0) return pid;
    ::usleep(10000);
  }
  return 0;
}

TEST(PrintJob, ADeviceThatTakesNothingIsServedAndStopped) {
  TempDir dir;
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A reader that never reads: the FIFO fills and then takes nothing.
  FileHandle reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
  ASSERT_TRUE(reader.valid());
  Job j(fifo);
  int busy_calls = 0;
  j.job.SetWhileBusy([&] { return ++busy_calls < 3; });
  ASSERT_TRUE(j.job.OpenPrintJob(j.error));
  int printed = 0;
  while (printed < 100000 && !j.job.Stopped()) {
    ASSERT_TRUE(j.job.PrintDetail("line " + std::to_string(++printed), j.error));
  }
  EXPECT_TRUE(j.job.Stopped());
  EXPECT_EQ(busy_calls, 3);
  EXPECT_FALSE(j.job.IsOpen());
  EXPECT_LT(printed, 100000);
  EXPECT_TRUE(j.job.ClosePrintJob(j.error));  // nothing left to do
  // What the FIFO holds is whole pieces of what was printed, in order, and ends before the line
  // printed last.
  std::string held(1 << 20, '\0');
  ssize_t n = ::read(reader.get(), held.data(), held.size());
  ASSERT_GT(n, 0);
  held.resize(static_cast<std::size_t>(n));
  EXPECT_EQ(held.rfind("line 1\r\n", 0), 0u);
  EXPECT_EQ(held.find("line " + std::to_string(printed) + "\r\n"), std::string::npos);
}

// A command that never reads and does not end soon: a stop closes its pipe and ends it with
// what it started, and nothing of them is left, not even a zombie.
TEST(PrintJob, ACommandThatDoesNotEndIsEndedAfterAStop) {
  struct Case {
    const char* what;
    std::string command;  // writes its shell's and its child's process ids
  } cases[] = {
      {"sleeps", "sleep 5 & echo $! > child; wait $!"},
      {"ignores SIGTERM", "trap '' TERM; sleep 5 & echo $! > child; wait $!; sleep 5"},
      {"is stopped", "sleep 5 & echo $! > child; kill -STOP $$; :"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Job j("|cd '" + dir.path().string() + "'; echo $$ > shell; " + c.command);
    int busy_calls = 0;
    j.job.SetWhileBusy([&] { return ++busy_calls < 2; });
    ASSERT_TRUE(j.job.OpenPrintJob(j.error)) << c.what;
    ASSERT_TRUE(PrintAll(j, 1, 3)) << c.what;
    const pid_t shell = ReadPid(dir / "shell"), child = ReadPid(dir / "child");
    ASSERT_GT(shell, 0) << c.what;
    ASSERT_GT(child, 0) << c.what;
    EXPECT_TRUE(j.job.ClosePrintJob(j.error)) << c.what;  // waits for it, serving, until told to stop
    EXPECT_TRUE(j.job.Stopped()) << c.what;
    EXPECT_EQ(busy_calls, 2) << c.what;
    EXPECT_FALSE(ProcessThere(shell)) << c.what;
    // The child was told too and ends (reaped by whoever adopted it).
    bool child_ended = false;
    for (int tries = 0; tries < 500 && !child_ended; ++tries) {
      child_ended = !StillRunning(child);
      if (!child_ended) ::usleep(10000);
    }
    EXPECT_TRUE(child_ended) << c.what << ": the command's child lives on";
  }
}

TEST(PrintJob, ACommandThatEndsAfterItsInputIsWaitedFor) {
  TempDir dir;
  // Reads everything, then takes a while: the job waits for it, serving meanwhile.
  Job j("|cat > '" + (dir / "out").string() + "'; sleep 0.3; echo done >> '" + (dir / "out").string() + "'");
  int busy_calls = 0;
  j.job.SetWhileBusy([&] { return ++busy_calls > 0; });
  ASSERT_TRUE(j.job.OpenPrintJob(j.error));
  ASSERT_TRUE(PrintAll(j, 1, 2));
  ASSERT_TRUE(j.job.ClosePrintJob(j.error)) << j.error.Code();
  EXPECT_FALSE(j.job.Stopped());
  EXPECT_GT(busy_calls, 0);
  EXPECT_EQ(dir.Read("out"), Lines(1, 2) + "\fdone\n");
}

}  // namespace
}  // namespace kv
