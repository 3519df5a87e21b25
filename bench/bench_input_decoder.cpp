// Decoding speed of terminal input: a large paste, cursor keys and mouse motion,
// each fed in the pieces a terminal read returns.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/input/input_decoder.h"

namespace {

// `unit` repeated to `count` copies, fed in reads of `read_size` bytes; items are events.
void Decode(benchmark::State& state, const std::string& unit, std::size_t read_size) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::string bytes;
  bytes.reserve(unit.size() * count);
  for (std::size_t i = 0; i < count; ++i) bytes += unit;
  std::vector<kv::InputEvent> events;
  for (auto _ : state) {
    kv::InputDecoder decoder;
    events.clear();
    for (std::size_t at = 0; at < bytes.size(); at += read_size) {
      decoder.Feed(std::string_view(bytes).substr(at, read_size), events);
    }
    decoder.Expire(events);
    benchmark::DoNotOptimize(events.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * events.size()));  // events
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_PasteText(benchmark::State& state) { Decode(state, "the quick brown fox\r", 4096); }
void BM_PasteUtf8(benchmark::State& state) { Decode(state, "\xc3\xa9\xe2\x96\x92", 4096); }
void BM_CursorKeys(benchmark::State& state) { Decode(state, "\x1b[1;5A\x1bOB\x1b[6~", 4096); }
void BM_MouseMotion(benchmark::State& state) { Decode(state, "\x1b[<32;120;45M", 4096); }
void BM_PasteByteByByte(benchmark::State& state) { Decode(state, "x", 1); }

}  // namespace

BENCHMARK(BM_PasteText)->Arg(5000);  // 100,000 bytes
BENCHMARK(BM_PasteUtf8)->Arg(100000);
BENCHMARK(BM_CursorKeys)->Arg(100000);
BENCHMARK(BM_MouseMotion)->Arg(100000);
BENCHMARK(BM_PasteByteByByte)->Arg(100000);

BENCHMARK_MAIN();
