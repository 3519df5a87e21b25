// DIR as MS-DOS 6.22 writes it: the heading (volume, serial number, folder, a
// blank line), one line per entry (base name in columns 1-8, extension in
// 10-12, the size with thousands separators or <DIR> in 13-26, the date
// mm-dd-yy and the time h:mm with a or p), and the two summary lines; the
// bare (/B) and wide (/W) forms; the order (/O) and attributes (/A) asked for.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "command/folder_entries.h"

namespace kv {

// 1234567 as "1,234,567".
std::string GroupThousands(std::uint64_t n);

// One entry's line in DIR's layout, without its line end; `when` in local time.
std::string FormatDirEntry(const FolderEntry& entry);

// The four heading lines, each ended by CR LF.
std::string FormatDirHeading(std::string_view label, std::uint32_t serial, std::string_view dos_folder);

// The "file(s) ... bytes" and "bytes free" lines, each ended by CR LF.
std::string FormatDirSummary(std::uint64_t entries, std::uint64_t bytes, std::uint64_t bytes_free);

struct DirOptions {
  bool bare = false;
  bool wide = false;
  bool pause = false;
  bool lower = false;
  std::string order;       // letters N E S D G, each may follow a "-"
  bool all = false;        // /A without attributes: every entry
  std::string attributes;  // letters D H R S A, each may follow a "-"
  std::string error;       // "Invalid switch - /X" and the like
};

// Reads DIR's switches (upper case, without their "/").
DirOptions ReadDirOptions(const std::vector<std::string>& switches);

// The entries to list, in the order asked for: /A's attributes and /O's order.
std::vector<FolderEntry> ChooseEntries(std::vector<FolderEntry> entries, const DirOptions& options);

}  // namespace kv
