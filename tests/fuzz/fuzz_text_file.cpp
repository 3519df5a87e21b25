// Reads arbitrary bytes as a text file and checks what holds for every line:
// the record is always 255 characters, each line starts where the last one
// ended, and the lines take exactly the bytes before the first Ctrl-Z.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/dos_error.h"
#include "platform/files/text_file.h"

namespace {

const std::filesystem::path& ScratchDir() {
  static const std::filesystem::path dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kvfuzz.XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    return std::filesystem::path(tmpl);
  }();
  return dir;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path& dir = ScratchDir();
  {
    std::ofstream out(dir / "readme.txt", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const void* ctrl_z = std::memchr(data, 0x1A, size);
  const std::uint64_t text_bytes =
      ctrl_z == nullptr ? size : static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(ctrl_z) - data);

  kv::TextFile file;
  kv::PendingError error;
  Check(file.OpenTextFile(dir, "readme.txt", 0x42, error));
  Check(file.FileByteCount() == size);
  if (size > 0 && (data[0] & 1) != 0) file.SendFileOption("QUICKSCAN=ON");
  for (int pass = 0; pass < 2; ++pass) {
    std::uint64_t total = 0;
    while (file.ReadNextLine(error)) {
      Check(error.Code() == kv::DosError::kNone);
      Check(file.FileLine().size() == kv::TextFile::kRecordLength);
      Check(file.FileByteCount() >= 1);
      Check(static_cast<std::uint64_t>(file.LinePosition()) == total + 1);
      total += file.FileByteCount();
    }
    Check(error.Code() == kv::DosError::kHandleEof);
    Check(total == text_bytes);
    Check(file.RewindTextFile(error));
  }
  file.CloseTextFile();
  return 0;
}
