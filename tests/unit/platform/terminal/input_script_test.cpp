#include "platform/terminal/input_script.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

KeyCode KeyOf(const std::optional<InputEvent>& e) {
  const auto* key = e ? std::get_if<KeyEvent>(&*e) : nullptr;
  return key ? key->code : key::kNone;
}

// Events before a pause are typed ahead; a pause is passed only once the
// program waits, and a wait for any key takes the next event after pauses.
TEST(InputScript, PausesHoldBackWhatFollows) {
  InputScript script;
  script.AddKeys({key::kEnter});
  script.AddPause();
  script.Add(KeyEvent{key::kEsc});
  script.AddPause();
  script.AddPause();
  script.AddKeys({key::kF1, key::kTab});
  EXPECT_EQ(script.Left(), 7u);

  EXPECT_EQ(KeyOf(script.TakeTypedAhead()), key::kEnter);
  EXPECT_FALSE(script.TakeTypedAhead());  // the pause
  script.Wait();
  EXPECT_EQ(KeyOf(script.TakeTypedAhead()), key::kEsc);
  script.TakeAnyKey();  // both pauses, then F1
  EXPECT_EQ(script.Left(), 1u);
  script.Wait();  // no pause in front: nothing passed
  EXPECT_EQ(KeyOf(script.TakeTypedAhead()), key::kTab);
  EXPECT_TRUE(script.Empty());
  EXPECT_FALSE(script.TakeTypedAhead());
}

}  // namespace
}  // namespace kv
