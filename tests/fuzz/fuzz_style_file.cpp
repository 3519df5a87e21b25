// The style file reader on arbitrary bytes: written as TUMBLEX.STY into a
// scratch directory and loaded for a colour and a monochrome display.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/colour_table.h"
#include "tests/support/temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kv::test::TempDir dir;
  dir.Write("TUMBLEX.STY", std::string_view(reinterpret_cast<const char*>(data), size));
  for (bool monochrome : {false, true}) {
    kv::ColourTable table = kv::IdentityColourTable();
    kv::LoadColourTable(table, "TUMBLEX.STY", monochrome, dir.path(), nullptr);
  }
  return 0;
}
