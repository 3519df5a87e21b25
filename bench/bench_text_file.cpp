// Reading large help files line by line into the record queue: a 13 MB file
// of 65,535 lines of 200 characters, and a mixed 5 MB file (short and long
// lines, tabs, blank lines, UTF-8). The files are made in a scratch folder.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/dos_error.h"
#include "platform/files/record_queue.h"
#include "platform/files/text_file.h"

namespace {

// The sizes are the bytes written, and the benchmarks compute their throughput from them.
struct Files {
  std::filesystem::path dir;
  std::size_t uniform_size = 0;
  std::size_t mixed_size = 0;
};

// One shared object, filled by main before the benchmarks run. The benchmark bodies read it,
// because registration happens at static initialisation, when the sizes are still zero.
Files& TheFiles() {
  static Files files;
  return files;
}

// Returns the bytes written: 65,535 lines of 200 characters plus CR LF, so 65,535 x 202 =
// 13,238,070.
std::size_t WriteUniform(const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary);
  std::string line;
  std::size_t size = 0;
  for (int i = 0; i < 65535; ++i) {
    line.assign(200, static_cast<char>('a' + i % 26));
    // The line number overwrites as many characters as it has digits, so the length stays 200 and
    // no two lines are equal.
    line.replace(0, std::to_string(i).size(), std::to_string(i));
    line += "\r\n";
    out << line;
    size += line.size();
  }
  return size;
}

// The fixed seed gives the same file on every run. The size is tested before each line, so the
// file ends with the line that reaches 5,000,000 bytes.
std::size_t WriteMixed(const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary);
  std::size_t size = 0;
  unsigned seed = 12345;
  while (size < 5 * 1000 * 1000) {
    seed = seed * 1103515245u + 12345u;
    std::string line;
    switch ((seed >> 16) % 8) {
      case 0: break;  // blank line
      case 1: line = "\tIndented\ttext\twith\ttabs"; break;
      case 2:
        // The literal is split after hex escapes because a following e, 5 or C would be read as
        // another hex digit.
        line =
            "Gr\xC3\xB6\xC3\x9F"
            "e, Temperatur \xC2\xB1"
            "5 \xC2\xB0"
            "C, \xE2\x94\x80\xE2\x94\x80 Tabelle";
        break;
      case 3:
      case 5:
      case 6:
      // 40 to 249 characters; four of the eight cases come here.
      case 7: line.assign(40 + (seed >> 8) % 210, 'x'); break;
      default: line = "A line of help text, of the length that most lines of a help file have."; break;
    }
    // Multiplier and increment are both odd, so the seed's low bit flips at each step and the two
    // line endings alternate.
    line += (seed & 1) ? "\r\n" : "\n";
    out << line;
    size += line.size();
  }
  return size;
}

// File and queue are built anew in each iteration, so opening, filling and destroying them are all
// timed.
void ReadIntoQueue(benchmark::State& state, const std::string& name, std::size_t size, bool quick_scan) {
  const std::filesystem::path& dir = TheFiles().dir;
  std::size_t lines = 0;
  std::size_t memory = 0;
  for (auto _ : state) {
    kv::TextFile file;
    kv::RecordQueue queue;
    kv::PendingError error;
    if (!file.OpenTextFile(dir, name, 0x42, error)) {
      state.SkipWithError("cannot open the file");
      return;
    }
    if (quick_scan) file.SendFileOption("QUICKSCAN=ON");
    // Ends when no further line is read or the queue refuses one; the "lines" counter shows how
    // many were kept.
    while (file.ReadNextLine(error) && queue.AddEntry(file.FileLineText(), error)) {
    }
    lines = queue.EntryCount();
    memory = queue.MemoryUsed();
    benchmark::DoNotOptimize(queue.EntryText(lines));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["queue_MB"] = static_cast<double>(memory) / 1e6;
  state.counters["file_MB"] = static_cast<double>(size) / 1e6;
  // The peak belongs to the whole process, so a later benchmark never shows less than an earlier
  // one.
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["max_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1e3;
}

void BM_Uniform13MB_QuickScan(benchmark::State& state) {
  ReadIntoQueue(state, "uniform.txt", TheFiles().uniform_size, true);
}
void BM_Uniform13MB_SmallBuffer(benchmark::State& state) {
  ReadIntoQueue(state, "uniform.txt", TheFiles().uniform_size, false);
}
void BM_Mixed5MB_QuickScan(benchmark::State& state) {
  ReadIntoQueue(state, "mixed.txt", TheFiles().mixed_size, true);
}

BENCHMARK(BM_Uniform13MB_QuickScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Uniform13MB_SmallBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mixed5MB_QuickScan)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kvbench.XXXXXX").string();
  // mkdtemp writes the final name into tmpl itself, so the folder is taken from it only
  // afterwards.
  if (::mkdtemp(tmpl.data()) == nullptr) return 1;
  Files& files = TheFiles();
  files.dir = tmpl;
  files.uniform_size = WriteUniform(files.dir / "uniform.txt");
  files.mixed_size = WriteMixed(files.dir / "mixed.txt");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  // With the error code, a failed removal neither throws nor changes the exit status.
  std::filesystem::remove_all(files.dir, ec);
  return 0;
}
