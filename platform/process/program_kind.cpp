/*
 * Sorts a path into one ProgramKind by tests whose order matters: stat rules out what is not a
 * plain file, then up to 256 bytes of the file are matched against ELF, "#!" and DOS signatures,
 * and binfmt_misc is asked last. A foreign ELF is the exception, asking binfmt_misc at once. Files
 * whose contents mark them as runnable go through HostProgram, which adds the execute test.
 * Nothing is cached, so an answer describes the file only as it was during the call.
 */
#include "platform/process/program_kind.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/base/ascii.h"
#include "platform/files/program_location.h"

namespace kv {
namespace {

// The ELF machines this host runs.
constexpr std::array<std::uint16_t, 2> kHostMachines = {
#if defined(__x86_64__)
    EM_X86_64, EM_386,  // the kernel runs i386 programs too
#elif defined(__i386__)
    EM_386,
    EM_386,
#elif defined(__aarch64__)
    EM_AARCH64,
    EM_AARCH64,
#elif defined(__arm__)
    EM_ARM,
    EM_ARM,
#elif defined(__riscv)
    EM_RISCV,
    EM_RISCV,
#elif defined(__powerpc64__)
    EM_PPC64,
    EM_PPC64,
#elif defined(__s390x__)
    EM_S390,
    EM_S390,
#elif defined(__loongarch__)
    EM_LOONGARCH,
    EM_LOONGARCH,
#else
#define KELVORN_ANY_ELF_MACHINE 1
    0,
    0,
#endif
};

// Unlisted numbers are shown as they are: a header too short to name a machine arrives here as 0
// and reads "ELF machine 0".
std::string MachineName(std::uint16_t machine) {
  switch (machine) {
    case EM_X86_64: return "x86-64";
    case EM_386: return "i386";
    case EM_AARCH64: return "aarch64";
    case EM_ARM: return "arm";
    case EM_RISCV: return "riscv";
    case EM_PPC64: return "ppc64";
    case EM_PPC: return "powerpc";
    case EM_S390: return "s390";
    case EM_MIPS: return "mips";
    case EM_SPARCV9: return "sparc64";
    default: return "ELF machine " + std::to_string(machine);
  }
}

// The file's first bytes, at most `size`; empty when it cannot be read.
struct Head {
  // Tells an empty file from one that could not be opened, since `bytes` is empty for both.
  bool opened = false;
  int error = 0;
  std::string bytes;
};

Head ReadHead(const std::filesystem::path& file, std::size_t size) {
  Head head;
  // Non-blocking, in case the file became a FIFO after it was looked at.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    head.error = errno;
    return head;
  }
  head.opened = true;
  head.bytes.resize(size);
  std::size_t got = 0;
  // One read may return less than was asked for, so reading goes on until the buffer is full. An
  // interrupted read is retried; end of file or another error keeps what has arrived.
  while (got < size) {
    const ssize_t n = ::read(fd, head.bytes.data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Without this cut, the zeros from the first resize would pass for file contents.
  head.bytes.resize(got);
  return head;
}

std::uint16_t ElfMachine(std::string_view header) {
  if (header.size() < 20) return 0;
  // Going through unsigned char keeps bytes from 0x80 up from being sign-extended. With
  // little-endian bytes b7 00 at offset 18, the result is 0x00 << 8 | 0xb7 = 183, which is
  // EM_AARCH64.
  const auto byte = [&](std::size_t i) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(header[i]));
  };
  // e_machine is at offset 18, in the byte order the header names.
  return header[EI_DATA] == ELFDATA2MSB ? static_cast<std::uint16_t>(byte(18) << 8 | byte(19))
                                        : static_cast<std::uint16_t>(byte(19) << 8 | byte(18));
}

bool HostMachine(std::uint16_t machine) {
#ifdef KELVORN_ANY_ELF_MACHINE
  (void)machine;
  return true;
#else
  for (std::uint16_t m : kHostMachines)
    if (m == machine) return true;
  return false;
#endif
}

// A name fit for a message: control characters shown as ^X.
std::string Shown(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      out += '^';
      // Flipping bit 0x40 gives the caret letter: 0x0d becomes 0x4d, so a carriage return shows as
      // ^M, and 0x7f becomes ^?.
      out += static_cast<char>(u ^ 0x40);
    } else {
      out += c;
    }
  }
  return out;
}

// The execute test overrides `why`: without permission the caller's reason is dropped and the kind
// is kNotExecutable.
ProgramCheck HostProgram(const std::filesystem::path& file, std::string why = std::string(kHostProgram)) {
  if (!IsExecutableFile(file)) return {ProgramKind::kNotExecutable, "not executable"};
  return {ProgramKind::kHost, std::move(why)};
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "7f454c46..." as bytes; false when it is not hex.
bool FromHex(std::string_view hex, std::string& out) {
  out.clear();
  if (hex.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high << 4 | low);
  }
  return true;
}

// Whether a binfmt_misc entry (the text of its file) takes the file: by its
// magic bytes at an offset, under a mask, or by its name's extension.
bool BinfmtMatches(std::string_view entry, std::string_view name, std::string_view head) {
  std::size_t offset = 0;
  std::string magic, mask, extension;
  bool enabled = false, have_magic = false;
  while (!entry.empty()) {
    const std::size_t end = std::min(entry.find('\n'), entry.size());
    const std::string_view line = entry.substr(0, end);
    // The inner min covers a last line without a line end, where end + 1 would pass the end of the
    // text.
    entry.remove_prefix(std::min(end + 1, entry.size()));
    const std::size_t blank = line.find(' ');
    const std::string_view key = line.substr(0, blank);
    const std::string_view value =
        blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    if (line == "enabled") {
      enabled = true;
    } else if (key == "offset") {
      offset = 0;
      for (char c : value) {
        // The limit is tested before each digit is added, so the value cannot overflow: at most
        // 4096 * 10 + 9 = 40969 comes out.
        if (c < '0' || c > '9' || offset > 4096) return false;
        offset = offset * 10 + static_cast<std::size_t>(c - '0');
      }
    } else if (key == "magic") {
      have_magic = FromHex(value, magic);
      if (!have_magic) return false;
    } else if (key == "mask") {
      if (!FromHex(value, mask)) return false;
    } else if (key == "extension") {
      extension = std::string(value);
    }
  }
  if (!enabled) return false;
  // An entry without magic goes by name alone. The comparison is case-sensitive, and a name that
  // is nothing but the extension does not match.
  if (!have_magic) return !extension.empty() && name.size() > extension.size() && name.ends_with(extension);
  // The whole magic must lie within the bytes that were read; this also keeps the indexing below
  // in range.
  if (magic.empty() || offset + magic.size() > head.size()) return false;
  for (std::size_t i = 0; i < magic.size(); ++i) {
    // Where the mask is absent or shorter than the magic, every bit counts. With mask fe and magic
    // 02, both 02 and 03 match, as 03 & fe is 02.
    const char m = i < mask.size() ? mask[i] : static_cast<char>(0xff);
    if ((head[offset + i] & m) != (magic[i] & m)) return false;
  }
  return true;
}

// The name of the binfmt_misc entry that runs the file, or "".
std::string BinfmtHandler(const std::filesystem::path& dir, std::string_view name, std::string_view head) {
  std::error_code ec;
  // An empty `dir` turns the lookup off. A status file that cannot be read does not: its empty
  // text lacks "disabled", and the listing decides.
  if (dir.empty() || ReadHead(dir / "status", 16).bytes.starts_with("disabled")) return {};
  std::filesystem::directory_iterator it(dir, ec);
  // The cap of 256 counts the skipped names too. A listing error ends the search as if nothing
  // matched, and among several matches the first in directory order is named.
  for (int count = 0; !ec && it != std::filesystem::directory_iterator() && count < 256;
       it.increment(ec), ++count) {
    const std::string entry = it->path().filename().string();
    if (entry == "status" || entry == "register") continue;
    if (BinfmtMatches(ReadHead(it->path(), 4096).bytes, name, head)) return entry;
  }
  return {};
}

}  // namespace

ProgramCheck ClassifyProgram(const std::filesystem::path& file) {
  return ClassifyProgram(file, "/proc/sys/fs/binfmt_misc");
}

ProgramCheck ClassifyProgram(const std::filesystem::path& file, const std::filesystem::path& binfmt_dir) {
  struct stat st {};
  // stat follows links, so a link is judged by its target and a dangling one counts as missing.
  if (::stat(file.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return {ProgramKind::kMissing, "not found"};
    return {ProgramKind::kNotExecutable, AsciiLower(std::strerror(errno))};
  }
  if (S_ISDIR(st.st_mode)) return {ProgramKind::kDirectory, "a directory"};
  // This comes before anything is opened, so devices and FIFOs are normally never read.
  if (!S_ISREG(st.st_mode)) return {ProgramKind::kNotAProgram, "not a plain file"};

  const std::string name = AsciiLower(file.filename().string());
  // The length test keeps a file named just ".com" from counting as a DOS program.
  const bool com_name = name.size() > 4 && name.ends_with(".com");
  Head head = ReadHead(file, 256);
  if (!head.opened) {
    // A program that may be run but not read is left to exec.
    if (::access(file.c_str(), X_OK) == 0 && !com_name)
      return {ProgramKind::kHost, std::string(kHostProgram)};
    return {ProgramKind::kNotExecutable, "not readable"};
  }
  std::string_view bytes = head.bytes;
  if (bytes.starts_with("\x7f"
                        "ELF")) {
    const std::uint16_t machine = ElfMachine(bytes);
    if (!HostMachine(machine)) {
      const std::string foreign = "a program for another processor (" + MachineName(machine) + ")";
      // The name is passed in its own case, not as the lowered `name`, because extensions are
      // compared exactly.
      const std::string handler = BinfmtHandler(binfmt_dir, file.filename().string(), bytes);
      if (handler.empty()) return {ProgramKind::kForeign, foreign};
      return HostProgram(file, foreign + ", run through binfmt_misc's " + handler);
    }
    return HostProgram(file);
  }
  if (bytes.starts_with("#!")) {
    // The length is counted from offset 2: in "#!/bin/sh" the line end is at 9, leaving 7
    // characters, "/bin/sh". Without a line end, all the bytes read are taken.
    std::string_view line =
        bytes.substr(2, bytes.find('\n') == std::string_view::npos ? bytes.npos : bytes.find('\n') - 2);
    const std::size_t start = std::min(line.find_first_not_of(" \t"), line.size());
    line.remove_prefix(start);
    // A carriage return is not among the blanks, so it stays on the interpreter's name, where the
    // check below can find it and explain the failure.
    const std::string_view interpreter = line.substr(0, line.find_first_of(" \t"));
    if (interpreter.empty()) return {ProgramKind::kNotAProgram, "not a program for this host"};
    std::filesystem::path where(interpreter);
    if (where.is_relative()) where = file.parent_path() / where;
    if (!IsExecutableFile(where)) {
      std::string why = "its interpreter " + Shown(interpreter) + " is missing";
      if (interpreter.ends_with('\r')) why += " (its lines end in CR LF)";
      return {ProgramKind::kMissingInterpreter, why};
    }
    return HostProgram(file);
  }
  // Coming after the ELF and "#!" tests, the name decides only for files with neither mark. Coming
  // before binfmt_misc, it keeps an "MZ" file a DOS program even if an entry would take it.
  if (bytes.starts_with("MZ") || bytes.starts_with("ZM") || com_name)
    return {ProgramKind::kDos, "a DOS program"};
  const std::string handler = BinfmtHandler(binfmt_dir, file.filename().string(), bytes);
  if (!handler.empty()) return HostProgram(file, "run through binfmt_misc's " + handler);
  return {ProgramKind::kNotAProgram, "not a program for this host"};
}

// The full stop is added here, so `why` should come without one.
std::string CannotRunLine(std::string_view name, std::string_view why) {
  return std::string(name) + " cannot be run: " + std::string(why) + ".";
}

}  // namespace kv
