// Decoding the shipped logo and drawing it into the logo screen's 60 x 20 cells.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/picture/pcx.h"
#include "platform/picture/pcx_lines.h"
#include "platform/picture/picture_cells.h"

namespace {

std::vector<std::uint8_t> LogoFile() {
  const auto path = std::filesystem::path(__FILE__).parent_path().parent_path() / "demo" / "logowyrn.pcx";
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

kv::Picture Logo() {
  auto result = kv::DecodePcx(LogoFile());
  return result.picture ? *result.picture : kv::Picture{};
}

void BM_DecodeLogo(benchmark::State& state) {
  const auto file = LogoFile();
  for (auto _ : state) benchmark::DoNotOptimize(kv::DecodePcx(file));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_DecodeLogo);

// Kept as indices, for the logo's cells.
constexpr kv::PcxFit kIndexFit{60 * 32, 20 * 64, true};
// As the shell reads it: kept as its coded lines, else as indices.
constexpr kv::PcxFit kShellFit{60 * 32, 20 * 64, true, true};

void BM_DecodeLogoIndexed(benchmark::State& state) {
  const auto file = LogoFile();
  for (auto _ : state) benchmark::DoNotOptimize(kv::DecodePcx(file, {}, kIndexFit));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_DecodeLogoIndexed);

void BM_HalfBlocksIndexed(benchmark::State& state) {
  const auto result = kv::DecodePcx(LogoFile(), {}, kIndexFit);
  const kv::Picture logo = result.picture ? *result.picture : kv::Picture{};
  for (auto _ : state) benchmark::DoNotOptimize(kv::FitHalfBlocks(logo, 60, 20, 8, 16, 0xAAAAAA));
}
BENCHMARK(BM_HalfBlocksIndexed);

// The shell's way: the coded lines kept (no decoding but the first line's), then fitted from them.
void BM_KeepLogoCoded(benchmark::State& state) {
  const auto file = LogoFile();
  for (auto _ : state) benchmark::DoNotOptimize(kv::DecodePcx(file, {}, kShellFit));
}
BENCHMARK(BM_KeepLogoCoded);

void BM_HalfBlocksCoded(benchmark::State& state) {
  const auto result = kv::DecodePcx(LogoFile(), {}, kShellFit);
  const kv::Picture logo = result.picture ? *result.picture : kv::Picture{};
  for (auto _ : state) benchmark::DoNotOptimize(kv::FitHalfBlocks(logo, 60, 20, 8, 16, 0xAAAAAA));
}
BENCHMARK(BM_HalfBlocksCoded);

void BM_HalfBlocks(benchmark::State& state) {
  const kv::Picture logo = Logo();
  for (auto _ : state) benchmark::DoNotOptimize(kv::FitHalfBlocks(logo, 60, 20, 8, 16, 0xAAAAAA));
}
BENCHMARK(BM_HalfBlocks);

void BM_Sixel(benchmark::State& state) {
  const kv::Picture logo = Logo();
  std::size_t size = 0;
  for (auto _ : state) {
    std::string s = kv::EncodeSixel(logo, 60, 20, 8, 16, 0xAAAAAA);
    size = s.size();
    benchmark::DoNotOptimize(s);
  }
  state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_Sixel);

// The coded lines alone, decoded one after another as the fit reads them.
void BM_CodedLines(benchmark::State& state) {
  const auto result = kv::DecodePcx(LogoFile(), {}, kShellFit);
  const kv::Picture logo = result.picture ? *result.picture : kv::Picture{};
  for (auto _ : state) {
    kv::PcxLineDecoder lines(logo.coded);
    bool same = false;
    for (int y = 0; y < logo.height; ++y) benchmark::DoNotOptimize(lines.Next(same));
  }
}
BENCHMARK(BM_CodedLines);

// A 24-bit picture of the logo's size, so that the median cut runs.
void BM_SixelManyColours(benchmark::State& state) {
  kv::Picture p{640, 400, {}};
  for (std::uint32_t y = 0; y < 400; ++y) {
    for (std::uint32_t x = 0; x < 640; ++x)
      p.pixels.push_back(((x * 255 / 639) << 16) | ((y * 255 / 399) << 8) | ((x ^ y) & 0xFF));
  }
  for (auto _ : state) benchmark::DoNotOptimize(kv::EncodeSixel(p, 60, 20, 8, 16, 0xAAAAAA));
}
BENCHMARK(BM_SixelManyColours);

// The largest picture a header may declare, 8000 x 8000 in 16 colours, its data all zeros (as a
// sparse file reads), decoded and reduced to the logo's cells as the shell does.
void BM_DecodeHugeReduced(benchmark::State& state) {
  std::vector<std::uint8_t> file(128 + 8000 * 4000, 0);
  const std::uint8_t header[] = {0x0A, 5, 1, 4, 0, 0, 0, 0, 0x3F, 0x1F, 0x3F, 0x1F};
  std::copy(std::begin(header), std::end(header), file.begin());
  file[65] = 1, file[66] = 0xA0, file[67] = 0x0F;  // one plane, 4000 bytes a line
  for (auto _ : state) {
    kv::PcxResult r = kv::DecodePcx(file, {}, kv::PcxFit{60 * 32, 20 * 64});
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DecodeHugeReduced)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
