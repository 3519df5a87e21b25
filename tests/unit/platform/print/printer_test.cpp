/*
 * Checks how DOS printer names such as LPT1 are mapped to host targets, and when such a device
 * counts as ready. The settings come from a fake environment handed to the calls: ResolvePrinter
 * turns a name into a kind, a target, a device and an encoding, while DeviceReady answers zero or
 * nonzero for the same sort of name. The readiness tests touch real files in a temporary directory
 * and rely on the host for /dev/null and /bin/cat.
 */
#include "platform/print/printer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/fake_environment.h"
#include "tests/support/temp_dir.h"

namespace kv {
namespace {

using test::FakeEnvironment;
using test::TempDir;

TEST(ResolvePrinter, MapsDosNamesToTargets) {
  // A leading bar marks a pipe and is not part of the target: "|lp -d office" resolves to "lp -d
  // office".
  auto env = FakeEnvironment(
      {{"KELVORN_LPT2", "/tmp/out.prn"}, {"KELVORN_COM1", "|lp -d office"}, {"KELVORN_LPT3", ""}});
  struct Case {
    const char* name;
    PrinterTarget::Kind kind;
    const char* target;
    // The name in its plain form: "lpt1: " gives "LPT1", without regard to case, colon or trailing
    // blank. A name that is no known device gives an empty string.
    const char* device;
  };
  // Without a setting, LPT1 falls back to /dev/lp0 and LPT3 to /dev/lp2, the port number less one.
  // LPT4 and COM2 have no such default, so they resolve to kNone but still keep their device name.
  const Case cases[] = {
      {"LPT1", PrinterTarget::Kind::kPath, "/dev/lp0", "LPT1"},
      {"lpt1: ", PrinterTarget::Kind::kPath, "/dev/lp0", "LPT1"},
      {"LPT2", PrinterTarget::Kind::kPath, "/tmp/out.prn", "LPT2"},
      {"LPT3", PrinterTarget::Kind::kPath, "/dev/lp2", "LPT3"},  // empty counts as unset
      {"LPT4", PrinterTarget::Kind::kNone, "", "LPT4"},
      {"COM1", PrinterTarget::Kind::kPipe, "lp -d office", "COM1"},
      {"COM2", PrinterTarget::Kind::kNone, "", "COM2"},
      {"PRN", PrinterTarget::Kind::kNone, "", ""},
      {"LPT5", PrinterTarget::Kind::kNone, "", ""},
      {"", PrinterTarget::Kind::kNone, "", ""},
  };
  for (const Case& c : cases) {
    PrinterTarget t = ResolvePrinter(c.name, env);
    EXPECT_EQ(t.kind, c.kind) << c.name;
    EXPECT_EQ(t.target, c.target) << c.name;
    EXPECT_EQ(t.device, c.device) << c.name;
  }
}

TEST(ResolvePrinter, QueuesAndTheCodePageOfEachKind) {
  // The blanks in " PC " and "cups: office " are deliberate: values are trimmed before use.
  auto env = FakeEnvironment({{"KELVORN_LPT1", "cups:office"},
                              {"KELVORN_LPT2", "cups:"},
                              {"KELVORN_LPT3", "|lp"},
                              {"KELVORN_LPT3_CODEPAGE", " PC "},
                              {"KELVORN_LPT4", "/tmp/x.prn"},
                              {"KELVORN_COM1", "cups: office "},
                              {"KELVORN_COM1_CODEPAGE", "ebcdic"}});
  struct Case {
    const char* name;
    PrinterTarget::Kind kind;
    const char* target;
    // The default follows the kind, UTF-8 for a queue and code page 437 for a path. An unknown
    // code page leaves that default in place, so COM1 stays UTF-8 despite "ebcdic".
    TextEncoding encoding;
    // TargetText builds this from the resolved target, not from the raw setting: "cups: office "
    // comes back as "cups:office".
    const char* text;
  };
  const Case cases[] = {
      {"LPT1", PrinterTarget::Kind::kCups, "office", TextEncoding::kUtf8, "cups:office"},
      {"LPT2", PrinterTarget::Kind::kCups, "", TextEncoding::kUtf8, "cups:"},
      {"LPT3", PrinterTarget::Kind::kPipe, "lp", TextEncoding::kCp437, "|lp"},
      {"LPT4", PrinterTarget::Kind::kPath, "/tmp/x.prn", TextEncoding::kCp437, "/tmp/x.prn"},
      {"COM1", PrinterTarget::Kind::kCups, "office", TextEncoding::kUtf8, "cups:office"},
  };
  for (const Case& c : cases) {
    PrinterTarget t = ResolvePrinter(c.name, env);
    EXPECT_EQ(t.kind, c.kind) << c.name;
    EXPECT_EQ(t.target, c.target) << c.name;
    EXPECT_EQ(t.encoding, c.encoding) << c.name;
    EXPECT_EQ(TargetText(t), c.text) << c.name;
  }
  // The rejected name is handed back in upper case so that a caller can report it; it is empty
  // when no code page was set.
  EXPECT_EQ(ResolvePrinter("COM1", env).unknown_codepage, "EBCDIC");
  EXPECT_EQ(ResolvePrinter("LPT1", env).unknown_codepage, "");
}

// The test creates none of these devices, so the answer has to come from the path: at least one
// digit must follow "lp", directly under /dev or /dev/usb.
TEST(IsParallelPort, KernelPrinterDevicesOnly) {
  EXPECT_TRUE(IsParallelPort("/dev/lp0"));
  EXPECT_TRUE(IsParallelPort("/dev/lp12"));
  EXPECT_TRUE(IsParallelPort("/dev/usb/lp1"));
  EXPECT_FALSE(IsParallelPort("/dev/lp"));
  EXPECT_FALSE(IsParallelPort("/dev/lpx"));
  EXPECT_FALSE(IsParallelPort("/dev/null"));
  EXPECT_FALSE(IsParallelPort("/tmp/lp0"));
}

TEST(DeviceReady, UnmappedDevicesAreNotReady) {
  auto env = FakeEnvironment({});
  for (const char* name : {"LPT4", "COM1", "COM2", "LPT5", "    "})
    EXPECT_EQ(DeviceReady(name, 4, env), 0u) << name;
  // A host that really has this port may report it ready, so the check runs where the port is
  // absent.
  if (!std::filesystem::exists("/dev/lp0")) {
    EXPECT_EQ(DeviceReady("LPT1", 4, env), 0u);
  }
  // A parallel port that is not there fails the status query.
  EXPECT_EQ(DeviceReady("LPT2", 4, FakeEnvironment({{"KELVORN_LPT2", "/dev/lp97"}})), 0u);
}

TEST(DeviceReady, FileTargetReadyWhereItCanBeWritten) {
  TempDir dir;
  const std::string existing = (dir / "existing.prn").string();
  dir.Write("existing.prn", "kept");
  auto env = FakeEnvironment({{"KELVORN_LPT1", existing},
                              {"KELVORN_LPT2", (dir / "new.prn").string()},
                              {"KELVORN_LPT3", (dir / "missing" / "x.prn").string()},
                              {"KELVORN_LPT4", dir.path().string()},
                              {"KELVORN_COM1", "/dev/null"}});
  EXPECT_NE(DeviceReady("LPT1", 4, env), 0u);
  // Asking for readiness must not truncate or alter a file that is already there.
  EXPECT_EQ(dir.Read("existing.prn"), "kept");
  EXPECT_NE(DeviceReady("LPT2xxxx", 4, env), 0u);  // only the first 4 characters name the device
  // The query creates the missing file and leaves it empty. file_size throws when there is no
  // file, so this line also proves that it exists.
  EXPECT_EQ(std::filesystem::file_size(dir / "new.prn"), 0u);
  // The parent directory is missing, and the query does not create it.
  EXPECT_EQ(DeviceReady("LPT3", 4, env), 0u);
  EXPECT_EQ(DeviceReady("LPT4", 4, env), 0u);  // a directory
  EXPECT_NE(DeviceReady("COM1", 4, env), 0u);
}

TEST(DeviceReady, PipeTargetReadyWhenItsProgramIsFound) {
  TempDir dir;
  // Written without execute permission: LPT4 below shows that a program that is present but not
  // executable does not count as found.
  dir.Write("noexec", "#!/bin/sh\n");
  auto env = FakeEnvironment({{"PATH", "/usr/bin:/bin"},
                              {"KELVORN_LPT1", "|cat > out.prn"},
                              {"KELVORN_LPT2", "|  /bin/cat"},
                              {"KELVORN_LPT3", "|no-such-program-kv --flag"},
                              {"KELVORN_LPT4", "|" + (dir / "noexec").string()},
                              {"KELVORN_COM1", "|"}});
  // Just the first word of the command is looked up; the redirection after "cat" plays no part.
  EXPECT_NE(DeviceReady("LPT1", 4, env), 0u);
  EXPECT_NE(DeviceReady("LPT2", 4, env), 0u);
  EXPECT_EQ(DeviceReady("LPT3", 4, env), 0u);
  EXPECT_EQ(DeviceReady("LPT4", 4, env), 0u);
  EXPECT_EQ(DeviceReady("COM1", 4, env), 0u);
  // The search follows the PATH given.
  EXPECT_EQ(
      DeviceReady("LPT1", 4, FakeEnvironment({{"PATH", dir.path().string()}, {"KELVORN_LPT1", "|cat"}})), 0u);
}

}  // namespace
}  // namespace kv
