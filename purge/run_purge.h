// The purge dialogue: walks through the list file "PURGE1.TMP", shows the
// header of each job file it names and deletes the ones the user confirms.
#pragma once

#include <filesystem>

namespace kv {

struct ConsoleFds {
  int input = 0;   // answers
  int output = 1;  // the dialogue
  int error = 2;   // error reports
};

// Runs the dialogue in `dir` (the current directory when empty). Answers 0
// after the end of the list or a quit, 1 after an error report.
int RunPurge(const std::filesystem::path& dir, const ConsoleFds& fds);

}  // namespace kv
