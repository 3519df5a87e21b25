#include "platform/base/environment.h"

#include <cstdlib>

namespace kv {

Environment ProcessEnvironment() {
  return [](const char* name) { return std::getenv(name); };
}

}  // namespace kv
