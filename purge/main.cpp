// MXPURGE: deletes the job files the user confirms from the list "PURGE1.TMP"
// in the current directory. Takes no arguments beyond --help and --version.
#include <csignal>
#include <cstdio>
#include <string_view>

#include "platform/command_line.h"
#include "purge/run_purge.h"

namespace {

constexpr std::string_view kProgram = "MXPURGE";

constexpr std::string_view kHelp =
    "Usage: MXPURGE [--help | --version]\n"
    "Walks through the job files listed in PURGE1.TMP in the current folder,\n"
    "shows the header of each and deletes the ones confirmed with Y\n"
    "(Q ends the run, any other answer keeps the file). Without PURGE1.TMP\n"
    "an empty one is made and the run ends. Usually started by 2.BAT from\n"
    "the menu's Purge Files.\n"
    "\n"
    "  -h, --help show this text\n"
    "  --version  show the version\n"
    "\n"
    "See MXPURGE(1).\n";

}  // namespace

int main(int argc, char** argv) {
  kv::CommandRequest request = kv::ReadCommandLine(kProgram, argc, argv);
  switch (request.kind) {
    case kv::CommandRequest::Kind::kRun: break;
    case kv::CommandRequest::Kind::kHelp: return kv::WriteStandardOutput(kProgram, kHelp) ? 0 : 1;
    case kv::CommandRequest::Kind::kVersion:
      return kv::WriteStandardOutput(kProgram, kv::VersionText(kProgram, KELVORN_VERSION)) ? 0 : 1;
    case kv::CommandRequest::Kind::kOption:
    case kv::CommandRequest::Kind::kUsageError:
      std::fprintf(stderr, "%s\n", request.error.c_str());
      return kv::kUsageStatus;
  }
  // A closed console must end the run with an error report, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  return kv::RunPurge({}, kv::ConsoleFds{});
}
