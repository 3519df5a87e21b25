// How the host runs a batch file for "\command.com /c NAME ARGS": a DOS batch
// file with kelvorn-command, the command interpreter for DOS batch files
// (found beside the running program, else on PATH); a batch file written for
// the host (its first line starts with "#") with /bin/sh. KELVORN_BATCH=dos
// or KELVORN_BATCH=sh forces either. A host script with CR LF line ends is
// refused: /bin/sh would read each CR as part of a word and make names
// ending in one.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kv {

inline constexpr std::string_view kBatchInterpreter = "kelvorn-command";

enum class BatchKind {
  kDos,                // run by kelvorn-command
  kHostScript,         // run by /bin/sh
  kHostScriptWithCrLf  // not run
};

struct BatchPlan {
  BatchKind kind = BatchKind::kDos;
  bool forced = false;                // KELVORN_BATCH chose it
  std::filesystem::path interpreter;  // kelvorn-command's path (kDos), empty when it is nowhere
  std::string setting_error;          // KELVORN_BATCH holds something else: the sentence
};

// Decides for the batch file `file` (read for its first line and line ends):
// `forced` is KELVORN_BATCH's value (null when unset), `path_env` PATH's.
BatchPlan PlanBatch(const std::filesystem::path& file, const char* forced, const char* path_env);

// What the user is told about the plan: "a DOS batch file, run with
// /usr/bin/kelvorn-command", "a host script, run with /bin/sh", or why it
// cannot run (the interpreter missing, CR LF line ends).
std::string DescribeBatchPlan(const BatchPlan& plan);

// Whether the plan can run.
bool BatchPlanRuns(const BatchPlan& plan);

}  // namespace kv
