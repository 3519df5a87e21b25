// The purge dialogue on bad input: odd list lines and job files, files that
// change under it, a missing answer and a console that cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <random>
#include <string>
#include <thread>

#include "tests/unit/purge/run_purge_helper.h"

namespace kv {
namespace {

using test::JobFile;
using test::kIntroduction;
using test::kPrompt;
using test::ListLine;
using test::PurgeFolder;

// JobFile lays out six records of 80 bytes, CR LF included, so this sample is 480 bytes long.
// ShortJobFiles depends on that when it cuts the sample at record boundaries.
std::string SampleJob() { return JobFile("R1", "SAMPLE CUSTOMER", "PO 1", "930305", "01"); }

// Each list line here fails in its own way to name a plain file of this folder. The output must be
// the introduction and a line break with no prompt, which shows that none of the fifteen yeses was
// asked for.
TEST(RunPurgeBadInput, NamesOfNoPlainFileHereArePassedOverSilently) {
  PurgeFolder f;
  const std::string job = SampleJob();
  std::filesystem::create_directory(f / "ADIR.XYZ");
  ASSERT_EQ(::mkfifo((f / "FIFO.XYZ").c_str(), 0644), 0);
  std::filesystem::create_directory(f / "SUB");
  f.Write("SUB/JOB1.XYZ", job);
  f.Write("REAL.XYZ", job);
  ::chmod((f / "REAL.XYZ").c_str(), 0444);  // kept out of reach of the answers below
  std::filesystem::create_symlink(f / "REAL.XYZ", f / "LINK.XYZ");
  // The files on this and the next two lines are the names a twelve-character list line would give
  // if it were cut in different places. A wrong split would therefore find a file and show it.
  f.Write("ABCDEFGHIJKL", job);  // no blank among the first nine columns: names nothing
  f.Write("ABCDEFGH.IJK", job);
  f.Write("ABCDEFGHI.JKL", job);
  // Making a device node needs privilege, so its list line is added further down only where mknod
  // succeeded.
  const bool have_device = ::mknod((f / "DEV.XYZ").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
  std::string list = " Volume in drive C is WORK\r\n Directory of C:\\KELVORN\r\n\r\n";
  list +=
      ListLine("ADIR", "XYZ") + ListLine("FIFO", "XYZ") + ListLine("LINK", "XYZ") + ListLine("NONE", "XYZ");
  if (have_device) list += ListLine("DEV", "XYZ");
  // These three fit the listing's columns: eight for the base, one blank, three for the extension.
  // SUB/JOB1 and ..\SUB\J are eight characters each, so it is the path or drive part that must
  // rule them out, even though SUB/JOB1.XYZ exists.
  list += "SUB/JOB1 XYZ\r\n..\\SUB\\J XYZ\r\nC:JOB1   XYZ\r\n";
  list += "ABCDEFGHIJKL\r\nABCDEFGHIJK\r\n";
  // The list names itself, once in lower case and once through a hard link, which is the same file
  // under a second name. A yes to any of these would remove a name of the list being read.
  list += ListLine("PURGE1", "TMP") + ListLine("purge1", "tmp") + ListLine("LISTLINK", "TMP");
  list += "        3 file(s)      1234 bytes\r\n";
  f.Write("PURGE1.TMP", list);
  ASSERT_EQ(::link((f / "PURGE1.TMP").c_str(), (f / "LISTLINK.TMP").c_str()),
            0);  // the list under another name

  test::RunResult r = f.Run("y\ny\ny\ny\ny\ny\ny\ny\ny\ny\ny\ny\ny\ny\ny\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kIntroduction + "\r\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(f.dir().Read("PURGE1.TMP"), list);
  for (const char* name : {"ADIR.XYZ", "FIFO.XYZ", "SUB/JOB1.XYZ", "REAL.XYZ", "LINK.XYZ", "ABCDEFGHIJKL",
                           "ABCDEFGH.IJK", "ABCDEFGHI.JKL", "LISTLINK.TMP"}) {
    EXPECT_TRUE(f.Exists(name)) << name;
  }
}

// Feeds lists that are not directory listings at all and checks that a valid entry among the junk
// is still found, while the list and the job file stay as they were.
TEST(RunPurgeBadInput, ListOfAnyBytes) {
  // The seed is fixed and the standard defines this generator's sequence, so a failure can be
  // repeated with the same bytes.
  std::mt19937 random(12345);
  std::string noise(300000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const std::string huge_line(8 * 1024 * 1024, 'J');  // no line end at all
  struct Case {
    const char* what;
    std::string list;
    // True where JOB1 stands at the start of a line. The last case also has no line end after the
    // entry, so an unfinished last line must count.
    bool shows_job;
  };
  const Case cases[] = {
      {"noise", noise, false},
      {"NULs", std::string(100000, '\0'), false},
      {"one huge line", huge_line, false},
      {"a huge line after the entry", "JOB1     XYZ" + huge_line + "\n", true},
      {"CRs only", std::string(70000, '\r'), false},
      {"noise then the entry", noise + "\nJOB1     XYZ", true},
  };
  for (const Case& c : cases) {
    PurgeFolder f;
    f.Write("JOB1.XYZ", SampleJob());
    f.Write("PURGE1.TMP", c.list);
    // There is one answer for one entry. A second prompt would meet the end of input and give
    // status 1, as in EndOfInputAtThePrompt, so status 0 also shows that the job was not offered
    // twice.
    test::RunResult r = f.Run("n\n");
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_EQ(r.out.find("DOS file........: JOB1.XYZ") != std::string::npos, c.shows_job) << c.what;
    EXPECT_TRUE(f.Exists("JOB1.XYZ")) << c.what;
    EXPECT_EQ(f.dir().Read("PURGE1.TMP"), c.list) << c.what;
  }
}

TEST(RunPurgeBadInput, JobFileOfAnyBytesReachesTheConsoleAsGlyphs) {
  PurgeFolder f;
  std::string job;
  // The step 7 is odd, so any 256 successive values of i give each byte once. A CR (13) is
  // followed by 20, never by LF (10), so the file has no line end a reader could rely on.
  for (int i = 0; i < 600; ++i) job += static_cast<char>((i * 7) % 256);  // every byte, no CR LF
  f.Write("JOB1.XYZ", job);
  f.Write("PURGE1.TMP", ListLine("JOB1", "XYZ"));
  test::RunResult r = f.Run("y\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(f.Exists("JOB1.XYZ"));
  // No control byte other than the line breaks reaches the console.
  for (std::size_t i = 0; i < r.out.size(); ++i) {
    // Plain char may be signed. Without the cast, bytes from 0x80 up would compare as negative and
    // fail the test for 0x20 below.
    const auto c = static_cast<unsigned char>(r.out[i]);
    if (c == '\r') {
      // Reading one past the last character is defined for std::string and gives a NUL, so a CR at
      // the very end fails the check instead of reading out of bounds.
      EXPECT_EQ(r.out[i + 1], '\n');
    } else if (c != '\n') {
      EXPECT_TRUE(c >= 0x20 && c != 0x7F) << "byte " << int{c} << " at " << i;
    }
  }
}

// The cuts fall between records: 0 bytes hold none, 160 hold two, 400 hold five. Record 3 carries
// the reference, customer and order, record 6 the date and item, so at 400 bytes the first header
// lines are already out when the read of record 6 fails.
TEST(RunPurgeBadInput, ShortJobFiles) {
  struct Case {
    std::size_t size;
    bool header_shown;
    std::string report;
  };
  const Case cases[] = {
      {0, false, "\r\nMXPURGE(60) : run-time error F1038: READ(JOB1.XYZ)\r\n- Reached end of file\r\n"},
      {160, false, "\r\nMXPURGE(60) : run-time error F1038: READ(JOB1.XYZ)\r\n- Reached end of file\r\n"},
      {400, true, "\r\nMXPURGE(80) : run-time error F1038: READ(JOB1.XYZ)\r\n- Reached end of file\r\n"},
  };
  for (const Case& c : cases) {
    PurgeFolder f;
    f.Write("JOB1.XYZ", SampleJob().substr(0, c.size));
    // The entry stands twice with two answers, yet exactly one report is expected: the first error
    // must end the run.
    f.Write("PURGE1.TMP", ListLine("JOB1", "XYZ") + ListLine("JOB1", "XYZ"));
    test::RunResult r = f.Run("y\ny\n");
    EXPECT_EQ(r.status, 1) << c.size;
    EXPECT_EQ(r.err, c.report) << c.size;
    EXPECT_TRUE(f.Exists("JOB1.XYZ")) << c.size;
    if (c.header_shown) {
      // The rule, the reference line and the customer line stay on the screen.
      EXPECT_TRUE(r.out.ends_with("Purchase Order .: PO 1                ")) << r.out;
    } else {
      EXPECT_EQ(r.out, kIntroduction) << c.size;
    }
  }
}

// On POSIX, removing a file depends on the folder's permissions and not on the file's own mode. A
// plain remove would succeed here, so the refusal has to come from a look at the mode.
TEST(RunPurgeBadInput, ReadOnlyFileIsNeverDeleted) {
  PurgeFolder f;
  f.Write("JOB1.XYZ", SampleJob());
  f.Write("JOB2.XYZ", SampleJob());
  ::chmod((f / "JOB1.XYZ").c_str(), 0444);
  f.Write("PURGE1.TMP", ListLine("JOB1", "XYZ") + ListLine("JOB2", "XYZ"));
  test::RunResult r = f.Run("y\ny\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\r\nMXPURGE(110) : run-time error F1005: CLOSE(JOB1.XYZ)\r\n- Access denied\r\n");
  EXPECT_TRUE(r.out.ends_with(kPrompt));
  EXPECT_TRUE(f.Exists("JOB1.XYZ"));
  EXPECT_TRUE(f.Exists("JOB2.XYZ"));  // the run ended there
}

// With no input the first prompt fails; with "n" the first file is kept and the second prompt
// fails. Both must give the same report and delete nothing.
TEST(RunPurgeBadInput, EndOfInputAtThePrompt) {
  for (const char* answers : {"", "n\n"}) {
    PurgeFolder f;
    f.Write("JOB1.XYZ", SampleJob());
    f.Write("JOB2.XYZ", SampleJob());
    f.Write("PURGE1.TMP", ListLine("JOB1", "XYZ") + ListLine("JOB2", "XYZ"));
    test::RunResult r = f.Run(answers);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "\r\nMXPURGE(100) : run-time error F1038: READ(CON)\r\n- Reached end of file\r\n");
    EXPECT_TRUE(r.out.ends_with(kPrompt));
    EXPECT_TRUE(f.Exists("JOB1.XYZ"));
    EXPECT_TRUE(f.Exists("JOB2.XYZ"));
  }
}

// A folder under the list's name makes the open fail. The empty output shows that the introduction
// is not sent before the list is open.
TEST(RunPurgeBadInput, ListFileThatCannotBeOpened) {
  PurgeFolder f;
  std::filesystem::create_directory(f / "PURGE1.TMP");
  test::RunResult r = f.Run("");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "\r\nMXPURGE(10) : run-time error F1005: OPEN(PURGE1.TMP)\r\n- Access denied\r\n");
}

// Ignores SIGPIPE while a test writes into a pipe nobody reads, as the program does.
class IgnoreSigpipe {
 public:
  // Without this, a write to a pipe with no reader would kill the whole test process by signal
  // instead of returning an error the program can report.
  IgnoreSigpipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old_);
  }
  // Signal handling is shared by the process, so the earlier action is put back for later tests.
  // Copying is ruled out because a copy would restore it a second time.
  ~IgnoreSigpipe() { ::sigaction(SIGPIPE, &old_, nullptr); }
  IgnoreSigpipe(const IgnoreSigpipe&) = delete;
  IgnoreSigpipe& operator=(const IgnoreSigpipe&) = delete;

 private:
  struct sigaction old_ {};
};

TEST(RunPurgeBadInput, ConsoleThatCannotBeWritten) {
  IgnoreSigpipe ignore;
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  FileHandle unread(pipe_fds[1]);
  ::close(pipe_fds[0]);
  // On Linux each write to this device fails as if the disk were full.
  FileHandle full(::open("/dev/full", O_WRONLY));
  struct Case {
    const char* what;
    int fd;
    const char* message;
  };
  const Case cases[] = {{"pipe without reader", unread.get(), "F1029: WRITE(CON)\r\n- Write fault\r\n"},
                        {"disk full", full.get(), "F1039: WRITE(CON)\r\n- Disk full\r\n"},
                        {"closed", 1000, "F1006: WRITE(CON)\r\n- Invalid handle\r\n"}};
  for (const Case& c : cases) {
    PurgeFolder f;
    f.Write("JOB1.XYZ", SampleJob());
    f.Write("PURGE1.TMP", ListLine("JOB1", "XYZ"));
    test::RunResult r = f.Run("y\n", c.fd);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.err, std::string("\r\nMXPURGE(200) : run-time error ") + c.message) << c.what;
    EXPECT_TRUE(f.Exists("JOB1.XYZ")) << c.what;  // its header was never seen
  }
  // An empty list: the failure shows when the introduction is sent at the end.
  PurgeFolder empty;
  test::RunResult r = empty.Run("", full.get());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\r\nMXPURGE(200) : run-time error F1039: WRITE(CON)\r\n- Disk full\r\n");
}

// Runs the dialogue with answers from a pipe; `at_prompt` runs once the prompt is on the console.
test::RunResult RunWithActionAtPrompt(const PurgeFolder& f, const std::function<void()>& at_prompt) {
  test::TempDir io;
  int pipe_fds[2];
  EXPECT_EQ(::pipe(pipe_fds), 0);
  FileHandle answers_in(pipe_fds[0]);
  FileHandle answers_out(pipe_fds[1]);
  FileHandle out(::open((io / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
  FileHandle err(::open((io / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
  std::thread user([&] {
    // The limit keeps a run that never prompts from hanging the test. The action and the answer
    // then go ahead anyway, and the checks on the result show the failure.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!io.Read("out").ends_with(kPrompt) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    at_prompt();
    EXPECT_EQ(::write(answers_out.get(), "y\n", 2), 2);
    // Closing the write end makes any further read of an answer meet the end of input instead of
    // waiting for ever.
    answers_out.reset();
  });
  test::RunResult r;
  r.status = RunPurge(f.dir().path(), {answers_in.get(), out.get(), err.get()});
  // The thread uses the handles and the folder by reference, so it must end before they go out of
  // scope.
  user.join();
  r.out = io.Read("out");
  r.err = io.Read("err");
  return r;
}

// The rename puts a different file under the name while the prompt waits. The yes was given for
// the file shown, so the newcomer must survive with its contents.
TEST(RunPurgeBadInput, FileReplacedWhileShownIsNotDeleted) {
  PurgeFolder f;
  f.Write("JOB1.XYZ", SampleJob());
  f.Write("PURGE1.TMP", ListLine("JOB1", "XYZ"));
  test::RunResult r = RunWithActionAtPrompt(f, [&] {
    f.Write("OTHER.XYZ", "another file");
    std::filesystem::rename(f / "OTHER.XYZ", f / "JOB1.XYZ");
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\r\nMXPURGE(110) : run-time error F1005: CLOSE(JOB1.XYZ)\r\n- Access denied\r\n");
  EXPECT_EQ(f.dir().Read("JOB1.XYZ"), "another file");
}

// The file is still writable when its header is shown, so this passes only if the mode is looked
// at again after the answer.
TEST(RunPurgeBadInput, FileMadeReadOnlyWhileShownIsNotDeleted) {
  PurgeFolder f;
  f.Write("JOB1.XYZ", SampleJob());
  f.Write("PURGE1.TMP", ListLine("JOB1", "XYZ"));
  test::RunResult r = RunWithActionAtPrompt(f, [&] { ::chmod((f / "JOB1.XYZ").c_str(), 0444); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\r\nMXPURGE(110) : run-time error F1005: CLOSE(JOB1.XYZ)\r\n- Access denied\r\n");
  EXPECT_TRUE(f.Exists("JOB1.XYZ"));
}

// A file that has vanished gets its own report, F1002, unlike the F1005 of a replaced or read-only
// one.
TEST(RunPurgeBadInput, FileGoneWhileShown) {
  PurgeFolder f;
  f.Write("JOB1.XYZ", SampleJob());
  f.Write("PURGE1.TMP", ListLine("JOB1", "XYZ"));
  test::RunResult r = RunWithActionAtPrompt(f, [&] { std::filesystem::remove(f / "JOB1.XYZ"); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\r\nMXPURGE(110) : run-time error F1002: CLOSE(JOB1.XYZ)\r\n- File not found\r\n");
}

}  // namespace
}  // namespace kv
