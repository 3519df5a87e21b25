/*
 * Takes scripted events from the front of one queue, where a pause blocks typed-ahead reads until
 * a wait removes it.
 */
#include "platform/terminal/input_script.h"

namespace kv {

void InputScript::AddKeys(std::initializer_list<KeyCode> keys) {
  for (KeyCode k : keys) events_.push_back(InputEvent{KeyEvent{k}});
}

std::optional<InputEvent> InputScript::TakeTypedAhead() {
  if (events_.empty() || !events_.front()) return std::nullopt;
  std::optional<InputEvent> e = events_.front();
  events_.pop_front();
  return e;
}

void InputScript::Wait() {
  // Drops one pause per call, so a second in a row still blocks.
  if (!events_.empty() && !events_.front()) events_.pop_front();
}

void InputScript::TakeAnyKey() {
  while (!events_.empty() && !events_.front()) events_.pop_front();
  // From pause, pause, A, B only B is left; pauses alone leave nothing.
  if (!events_.empty()) events_.pop_front();
}

}  // namespace kv
