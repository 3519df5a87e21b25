// Terminal input in arbitrary pieces: the events must not depend on where the
// reads were cut, must be well formed, and nothing may stay pending or stuck.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/input/input_decoder.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

void CheckEvent(const kv::InputEvent& ev) {
  if (const auto* k = std::get_if<kv::KeyEvent>(&ev)) Require(k->code != kv::key::kNone);
  if (const auto* m = std::get_if<kv::MouseEvent>(&ev)) Require(m->row >= 1 && m->column >= 1);
  if (const auto* c = std::get_if<kv::CellSizeEvent>(&ev)) Require(c->height >= 1 && c->width >= 1);
  if (const auto* w = std::get_if<kv::WindowPixelsEvent>(&ev)) Require(w->height >= 1 && w->width >= 1);
  if (const auto* p = std::get_if<kv::CursorPositionEvent>(&ev)) Require(p->row >= 1 && p->column >= 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the piece lengths; the rest is what the terminal sent.
  unsigned seed = data[0];
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  kv::InputDecoder whole;
  std::vector<kv::InputEvent> expected;
  whole.Feed(bytes, expected);
  whole.Expire(expected);
  Require(!whole.HasPending());

  kv::InputDecoder split;
  std::vector<kv::InputEvent> events;
  for (std::size_t at = 0; at < bytes.size();) {
    seed = seed * 1103515245u + 12345u;
    std::size_t piece = (seed >> 16) % 9;  // empty pieces too
    split.Feed(bytes.substr(at, piece), events);
    at += piece;
  }
  split.Expire(events);
  Require(!split.HasPending());
  Require(events == expected);
  Require(events.size() <= bytes.size());
  for (const kv::InputEvent& ev : events) CheckEvent(ev);

  // Whatever came before, the next key comes through on its own.
  std::vector<kv::InputEvent> after;
  split.Feed("q", after);
  Require(!split.HasPending());
  Require(after.size() == 1 && after[0] == kv::InputEvent{kv::KeyEvent{kv::KeyOfChar('q')}});
  return 0;
}
