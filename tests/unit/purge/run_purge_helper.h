// A working folder for runs of the purge dialogue: job files, the list file,
// the answers typed, and what the run wrote.
#pragma once

#include <fcntl.h>

#include <string>
#include <string_view>

#include "platform/base/fixed_text.h"
#include "platform/files/dos_file.h"
#include "purge/run_purge.h"
#include "tests/support/temp_dir.h"

namespace kv::test {

// A job file of six records with the header fields at their columns.
inline std::string JobFile(std::string_view reference, std::string_view customer, std::string_view order,
                           std::string_view date, std::string_view item) {
  const std::string filler = Fixed("FICTIONAL JOB RECORD", 78) + "\r\n";
  const std::string record3 = "    " + Fixed(reference, 10) + "   " + Fixed(customer, 24) + Fixed(order, 20);
  const std::string record6 = std::string(45, ' ') + Fixed(date, 6) + std::string(24, ' ') + Fixed(item, 2);
  return filler + filler + Fixed(record3, 78) + "\r\n" + filler + filler + Fixed(record6, 78) + "\r\n";
}

// A list line in the directory-listing layout: "JOB1     XYZ       480 ...".
inline std::string ListLine(std::string_view base, std::string_view ext) {
  return Fixed(base, 8) + " " + Fixed(ext, 3) + "       480 05-03-93  10:15a\r\n";
}

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

inline const std::string kRule(72, '=');
inline const std::string kIntroduction =
    kRule +
    "\r\nYour KELVORN files are listed and you may delete any one as "
    "appropriate.\r\n \r\nPress [Enter] to keep a file.\r\n \r\nTo Quit at "
    "any time, press \"Q\" and [ENTER].";
inline constexpr std::string_view kPrompt = "Delete the file (Y/N or Q)?   N";

class PurgeFolder {
 public:
  const TempDir& dir() const { return dir_; }
  std::filesystem::path operator/(std::string_view name) const { return dir_ / name; }
  void Write(std::string_view name, std::string_view bytes) const { dir_.Write(name, bytes); }
  bool Exists(std::string_view name) const { return std::filesystem::exists(dir_ / name); }

  // Runs the dialogue with `answers` on standard input; an `output` descriptor
  // other than -1 stands in for the console.
  RunResult Run(std::string_view answers, int output = -1) const {
    io_.Write("in", answers);
    FileHandle in(::open((io_ / "in").c_str(), O_RDONLY));
    FileHandle out(::open((io_ / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    FileHandle err(::open((io_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    RunResult r;
    r.status = RunPurge(dir_.path(), {in.get(), output == -1 ? out.get() : output, err.get()});
    r.out = io_.Read("out");
    r.err = io_.Read("err");
    return r;
  }

 private:
  TempDir dir_;
  TempDir io_;
};

}  // namespace kv::test
