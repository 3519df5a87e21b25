/*
 * Follows a typed command line until a child process has run. SplitCommandLine cuts the line into
 * program and tail, ResolveCommand turns these into a path and arguments for a given folder, and
 * RunChild starts the result. A failure to find the program is carried in the resolved command, a
 * failure to start it in the child's result. The last test drives the shell's own entry points and
 * reads the outcome from the shell state.
 */
#include "platform/run_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/dos_error.h"
#include "shell/launch.h"
#include "temp_dir.h"

namespace kv {
namespace {

// The name ends at the first blank or separator. Blanks, tabs and the \x0b between name and tail
// are dropped, but a character such as ; or = stays in the tail. That one literal is written in
// two parts because a B straight after \x0b would be read as another hex digit.
TEST(SplitCommandLine, NameAndTail) {
  struct Case {
    std::string line, program, tail;
  } cases[] = {
      {"\\command.com /c 2.BAT", "\\command.com", "/c 2.BAT"},
      {"MXC.EXE", "MXC.EXE", ""},
      {"  \t\r\nMXC.EXE   a b", "MXC.EXE", "a b"},
      {"PROG/x", "PROG", "/x"},
      {"PROG\"q\"", "PROG", "\"q\""},
      {"A[1]", "A", "[1]"},
      {"A<in", "A", "<in"},
      {"A>out", "A", ">out"},
      {"A|B", "A", "|B"},
      {"A;B", "A", ";B"},
      {"A,B", "A", ",B"},
      {"A=B", "A", "=B"},
      {"A+B", "A", "+B"},
      {"A\x0b"
       "B",
       "A", "B"},
      {"", "", ""},
      {"   ", "", ""},
  };
  for (const Case& c : cases) {
    CommandLine got = SplitCommandLine(c.line);
    EXPECT_EQ(got.program, c.program) << c.line;
    EXPECT_EQ(got.tail, c.tail) << c.line;
  }
  // An overlong tail is cut to the limit, not refused.
  EXPECT_EQ(SplitCommandLine("X " + std::string(200, 't')).tail.size(), kMaxCommandTail);
}

// Resolving looks for the file and not for its execute permission: these files are written without
// setting it and still resolve.
TEST(ResolveCommand, CurrentDirectoryOnlyWithDosNames) {
  test::TempDir dir;
  dir.Write("mxc.exe", "#!/bin/sh\n");
  dir.Write("TOOL.EXE", "#!/bin/sh\n");
  dir.Write("2.bat", "exit 0\n");
  ChildCommand mxc = ResolveCommand(dir.path(), SplitCommandLine("MXC.EXE"), false);
  EXPECT_EQ(mxc.error, 0);
  EXPECT_EQ(mxc.path, (dir / "mxc.exe").string());
  // Without an extension: .COM, then .EXE, when asked to.
  ChildCommand tool = ResolveCommand(dir.path(), SplitCommandLine("TOOL a b"), true);
  EXPECT_EQ(tool.error, 0);
  EXPECT_EQ(tool.path, (dir / "TOOL.EXE").string());
  EXPECT_EQ(tool.argv, (std::vector<std::string>{"TOOL.EXE", "a", "b"}));
  // The same name resolves above, where the last argument allows extensions to be tried.
  EXPECT_EQ(ResolveCommand(dir.path(), SplitCommandLine("TOOL"), false).error, dos::kFileNotFound);
  // No PATH search: "sh" is not found here.
  EXPECT_EQ(ResolveCommand(dir.path(), SplitCommandLine("sh"), true).error, dos::kFileNotFound);
  // The command interpreter is /bin/sh, the batch file resolved here.
  ChildCommand purge = ResolveCommand(dir.path(), SplitCommandLine("\\COMMAND.COM /C 2.BAT x;y"), true);
  EXPECT_EQ(purge.error, 0);
  EXPECT_EQ(purge.path, "/bin/sh");
  // The batch file appears as the disk spells it, and "x;y" stays one argument because ; does not
  // divide the tail.
  EXPECT_EQ(purge.argv, (std::vector<std::string>{"sh", "2.bat", "x;y"}));
  EXPECT_EQ(ResolveCommand(dir.path(), SplitCommandLine("c:\\dos\\command.com /c 3.BAT"), true).error,
            dos::kFileNotFound);
}

TEST(RunChild, ExitCodesAndFailures) {
  test::TempDir dir;
  dir.Write("EXIT3", "#!/bin/sh\nexit 3\n");
  ::chmod((dir / "EXIT3").c_str(), 0755);
  dir.Write("NOEXEC", "#!/bin/sh\nexit 0\n");
  ChildResult three = RunChild(dir.path(), ResolveCommand(dir.path(), SplitCommandLine("EXIT3"), false));
  EXPECT_TRUE(three.started);
  EXPECT_EQ(three.exit_code, 3);
  // The file is found but may not be executed, so the error is the system's errno value and not a
  // DOS code.
  ChildResult denied = RunChild(dir.path(), ResolveCommand(dir.path(), SplitCommandLine("NOEXEC"), false));
  EXPECT_FALSE(denied.started);
  EXPECT_EQ(denied.error, EACCES);
}

TEST(RunCode, ResidentAndSwapped) {
  test::TempDir dir;
  dir.Write("EXIT3.EXE", "#!/bin/sh\nexit 3\n");
  ::chmod((dir / "EXIT3.EXE").c_str(), 0755);
  dir.Write("2.BAT", "exit 5\n");
  auto console = Console::Headless();
  ShellState shell(*console);
  // RunResident and RunSwapped are given no folder, so the test moves the whole process into its
  // own and has to move it back at the end for the tests that follow.
  std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  RunResident(shell, "EXIT3");
  EXPECT_EQ(shell.run_code, 3);
  RunResident(shell, "\\command.com /c 2.BAT");
  EXPECT_EQ(shell.run_code, 5);
  // A program that cannot be found gives -1 here but -4 from RunSwapped below, which also records
  // the DOS error.
  RunResident(shell, "MISSING.EXE");
  EXPECT_EQ(shell.run_code, -1);
  RunSwapped(shell, "EXIT3.EXE");
  EXPECT_EQ(shell.run_code, 0);  // started; its exit code is not fetched
  EXPECT_EQ(shell.error.Code(), 0);
  RunSwapped(shell, "MXC.EXE");
  EXPECT_EQ(shell.run_code, -4);
  EXPECT_EQ(shell.error.Code(), dos::kFileNotFound);
  std::filesystem::current_path(old);
}

}  // namespace
}  // namespace kv
