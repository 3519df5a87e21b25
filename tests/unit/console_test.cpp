#include "platform/console.h"

#include <gtest/gtest.h>

#include "platform/keys.h"

namespace kv {
namespace {

TEST(Console, CtrlLIsTheHostsNotTheProgramsKey) {
  auto console = Console::Headless();
  console->ScriptKeys({key::kCtrlL, key::kEnter, key::kCtrlL});
  EXPECT_EQ(console->NextEvent(), InputEvent(KeyEvent{key::kEnter}));
  EXPECT_THROW(console->NextEvent(), ScriptExhausted);
}

}  // namespace
}  // namespace kv
