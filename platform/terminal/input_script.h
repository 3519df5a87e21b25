// Headless input: the events a test scripts for a console without a terminal.
// Events before a pause are typed ahead; after a pause they come only once
// the program waits for input.
#pragma once

#include <cstddef>
#include <deque>
#include <initializer_list>
#include <optional>

#include "platform/input/input_event.h"
#include "platform/input/keys.h"

namespace kv {

class InputScript {
 public:
  void Add(InputEvent event) { events_.push_back(event); }
  void AddKeys(std::initializer_list<KeyCode> keys);
  void AddPause() { events_.push_back(std::nullopt); }
  // Events and pauses left.
  std::size_t Left() const { return events_.size(); }
  bool Empty() const { return events_.empty(); }

  // The next event when it is typed ahead (no pause before it).
  std::optional<InputEvent> TakeTypedAhead();
  // The program waits for input: a pause in front is passed.
  void Wait();
  // The program waits for any key: the next event, after any pauses, is taken as it.
  void TakeAnyKey();

 private:
  std::deque<std::optional<InputEvent>> events_;  // nullopt: a pause
};

}  // namespace kv
