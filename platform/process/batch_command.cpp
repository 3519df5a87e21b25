/*
 * Decides how a batch file is to be run, and explains the decision in words. PlanBatch combines
 * the forced setting with the start of the file and records the result in a BatchPlan; the other
 * two functions read only that plan, so they need no further file access. Nothing is started here.
 */
#include "platform/process/batch_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/ascii.h"
#include "platform/files/dos_file.h"
#include "platform/files/program_location.h"

namespace kv {
namespace {

// The program's own folder wins over PATH. Only absolute PATH entries count, so the current folder
// is not searched by way of an empty or relative one: "/usr/bin::bin:/opt" tries /usr/bin and
// /opt.
std::filesystem::path FindInterpreter(const char* path_env) {
  const std::filesystem::path own = ProgramDirectory();
  if (!own.empty() && IsExecutableFile(own / kBatchInterpreter)) return own / kBatchInterpreter;
  std::string_view rest = path_env != nullptr ? path_env : "";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    if (!entry.empty() && entry.front() == '/') {
      const std::filesystem::path candidate = std::filesystem::path(entry) / kBatchInterpreter;
      if (IsExecutableFile(candidate)) return candidate;
    }
    // The last entry has no colon; without this break npos + 1 would wrap to 0, remove nothing and
    // loop for ever.
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return {};
}

// The first 4 KiB of the file: enough for its first line and its line ends.
std::string Start(const std::filesystem::path& file) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer.
  FileHandle fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  std::string bytes(4096, '\0');
  ssize_t n = fd.valid() ? ::read(fd.get(), bytes.data(), bytes.size()) : -1;
  // A failed open or read gives an empty string, which PlanBatch takes as a DOS batch file unless
  // the setting forces sh.
  bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return bytes;
}

}  // namespace

BatchPlan PlanBatch(const std::filesystem::path& file, const char* forced, const char* path_env) {
  BatchPlan plan;
  const std::string start = Start(file);
  const std::string_view setting = forced != nullptr ? forced : "";
  if (EqualsIgnoringAsciiCase(setting, "dos")) {
    plan.kind = BatchKind::kDos;
    plan.forced = true;
  } else if (EqualsIgnoringAsciiCase(setting, "sh")) {
    plan.kind = BatchKind::kHostScript;
    plan.forced = true;
  } else {
    if (!setting.empty())
      plan.setting_error = "KELVORN_BATCH is \"" + std::string(setting) + "\", neither dos nor sh";
    plan.kind = !start.empty() && start.front() == '#' ? BatchKind::kHostScript : BatchKind::kDos;
  }
  // Applies to a forced sh as well: "#!/bin/sh\r\n" is first a host script and then becomes the
  // kind that is not run.
  if (plan.kind == BatchKind::kHostScript && start.find('\r') != std::string::npos)
    plan.kind = BatchKind::kHostScriptWithCrLf;
  if (plan.kind == BatchKind::kDos) plan.interpreter = FindInterpreter(path_env);
  return plan;
}

bool BatchPlanRuns(const BatchPlan& plan) {
  if (!plan.setting_error.empty()) return false;
  switch (plan.kind) {
    case BatchKind::kDos: return !plan.interpreter.empty();
    case BatchKind::kHostScript: return true;
    case BatchKind::kHostScriptWithCrLf: return false;
  }
  return false;
}

std::string DescribeBatchPlan(const BatchPlan& plan) {
  // Checked before the kind, as in BatchPlanRuns, because a bad setting stops the plan although a
  // kind was still chosen from the contents.
  if (!plan.setting_error.empty()) return plan.setting_error;
  const std::string why = plan.forced ? " (KELVORN_BATCH)" : "";
  switch (plan.kind) {
    case BatchKind::kDos:
      if (plan.interpreter.empty())
        return "a DOS batch file" + why + ", and the batch interpreter " + std::string(kBatchInterpreter) +
               " is neither beside this program nor on PATH";
      return "a DOS batch file" + why + ", run with the batch interpreter " + plan.interpreter.string();
    case BatchKind::kHostScript: return "a host script" + why + ", run with /bin/sh";
    case BatchKind::kHostScriptWithCrLf:
      return "a host script" + why +
             " with CR LF line ends, which /bin/sh would misread (make its lines end in LF, or make it a DOS "
             "batch file)";
  }
  return {};
}

}  // namespace kv
