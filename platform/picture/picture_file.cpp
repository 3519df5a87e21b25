/*
 * Opens a picture file, takes its size and lets the decoder read it by position, with the
 * reduction bounds worked out from the cell rectangle. A step that fails returns at once without a
 * picture; only a failed open also sets a DosError. The reader borrows the descriptor, so `file`
 * must outlive the decoding.
 */
#include "platform/picture/picture_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/dos_error.h"
#include "platform/files/dos_file.h"

namespace kv {
namespace {

// A plain file read by position.
class FileInput : public PcxInput {
 public:
  FileInput(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      // End of file and a read error both just give a short count.
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

 private:
  int fd_;
  std::uint64_t size_;
};

}  // namespace

PictureLoad LoadPictureFile(const std::filesystem::path& dir, std::string_view dos_name, int columns,
                            int rows) {
  // PcxFit takes 0 as no bound, so an empty rectangle must be refused before the fit is made.
  if (columns <= 0 || rows <= 0) return {nullptr, DosError::kNone, "no room for a picture"};
  OpenedFile file = OpenExistingFile(dir, dos_name, OpenMode::kRead);
  if (file.error != DosError::kNone)
    return {nullptr, file.error,
            "error " + std::to_string(DosErrorNumber(file.error)) + " - " +
                std::string(DosErrorText(file.error))};
  struct stat st {};
  if (::fstat(file.handle.get(), &st) != 0)
    return {nullptr, DosError::kNone, "cannot read the file's status"};
  FileInput input(file.handle.get(), static_cast<std::uint64_t>(st.st_size));
  // 80 x 25 cells give bounds of 2560 x 1600 pixels.
  const PcxFit fit{columns * kPictureCellWidth, rows * kPictureCellHeight, true, true};
  PcxResult result = DecodePcx(input, PcxLimits{}, fit);
  if (!result.picture) return {nullptr, DosError::kNone, result.error};
  return {std::make_shared<const Picture>(std::move(*result.picture)), DosError::kNone, {}};
}

}  // namespace kv
