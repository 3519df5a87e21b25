/*
 * Checks one working folder and writes the findings as plain text. Each check function turns one
 * file or port into an Item, which holds a verdict, a state word and a detail, and CheckFolder
 * gathers the items and formats them with AppendLine. The file items decide the final verdict,
 * while the port items are only printed. The file checks go through loaders and planners such as
 * LoadPictureFile and PlanBatch instead of merely testing that a name exists. The checks share no
 * state: each opens what it needs, so 2.BAT is looked up once for itself and again for MXPURGE.
 */
#include "shell/folder_check.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/base/dos_error.h"
#include "platform/base/file_in_directory.h"
#include "platform/files/batch_file.h"
#include "platform/files/dos_file.h"
#include "platform/files/program_location.h"
#include "platform/files/text_file.h"
#include "platform/picture/picture_file.h"
#include "platform/print/printer.h"
#include "platform/process/batch_command.h"
#include "platform/process/dos_emulator.h"
#include "platform/process/program_kind.h"
#include "shell/colour_table.h"
#include "shell/screens/screen_layouts.h"

namespace kv {
namespace {

// The limit is inclusive: a count of 250 passes and 251 makes the file unusable.
constexpr std::uint32_t kLongestHelpLine = 250;
// The order here is the order in the report. The names also become part of the setting names shown
// to the user, so LPT1 leads to KELVORN_LPT1.
constexpr std::array<std::string_view, 6> kPorts = {"LPT1", "LPT2", "LPT3", "LPT4", "COM1", "COM2"};

struct Item {
  // Only a view, so the characters must outlive the item; the checks pass string literals.
  std::string_view name;
  // The one member the verdict is drawn from; state and detail are there to be read by the user.
  bool ok = false;
  std::string state;   // "ok", "missing", ...
  std::string detail;  // what it is, or what the menu does without it
};

Item Missing(std::string_view name, std::string detail) {
  return {name, false, "missing", std::move(detail)};
}

// What a failed open of a file the menu needs means to the user.
Item NotOpened(std::string_view name, DosError dos_error, std::string_view without) {
  if (dos_error == DosError::kFileNotFound) return Missing(name, std::string(without));
  if (dos_error == DosError::kAccessDenied)
    return {name, false, "unusable", "not a plain readable file; " + std::string(without)};
  // For other errors the consequence in `without` is left out and the DOS error number stands in
  // its place.
  return {name, false, "unusable",
          "cannot be opened (DOS error " + std::to_string(DosErrorNumber(dos_error)) + ")"};
}

Item CheckHelpFile(const std::filesystem::path& dir) {
  constexpr std::string_view kName = "readme.txt";
  constexpr std::string_view kWithout = "Help cannot show it";
  TextFile text;
  PendingError error;
  if (!text.OpenTextFile(dir, kName, 0, error)) return NotOpened(kName, error.Code(), kWithout);
  std::size_t lines = 0;
  while (text.ReadNextLine(error)) {
    // Counted before the length test, so that the message names the offending line counting from
    // 1.
    ++lines;
    if (text.FileByteCount() > kLongestHelpLine) {
      return {kName, false, "unusable",
              "line " + std::to_string(lines) + " is longer than 250 bytes; Help refuses the file"};
    }
  }
  // The loop above ends on a read error as well as at the end of the file. Without this test a
  // file that breaks off halfway would be reported as ok, with the lines read so far.
  if (error.Code() == DosError::kReadFault)
    return {kName, false, "unusable", "a read error; Help cannot show it"};
  return {kName, true, "ok", "the help file, " + std::to_string(lines) + (lines == 1 ? " line" : " lines")};
}

Item CheckLogo(const std::filesystem::path& dir) {
  constexpr std::string_view kName = "logowyrn.pcx";
  constexpr std::string_view kWithout = "the logo screen stays blank";
  // Read as the logo screen reads it, for the same cells.
  const PictureLoad load = LoadPictureFile(dir, kName, kLogoPictureColumns, kLogoPictureRows);
  if (load.open_error != DosError::kNone) return NotOpened(kName, load.open_error, kWithout);
  // The file opened but gave no picture, so the loader's own reason is shown, followed by the
  // consequence.
  if (!load.picture) return {kName, false, "unusable", load.why + "; " + std::string(kWithout)};
  return {kName, true, "ok",
          "a picture of " + std::to_string(load.picture->width) + " x " +
              std::to_string(load.picture->height) + " pixels"};
}

Item CheckStyle(const FolderCheckPlaces& places) {
  constexpr std::string_view kName = "TUMBLEX.STY";
  // The loader writes the entries it reads into a table. This one is thrown away, since only the
  // place where the file was found matters; the false for monochrome affects the values taken, not
  // the search.
  ColourTable scratch = IdentityColourTable();
  StyleFile found =
      LoadColourTable(scratch, kName, false, places.dir, places.path_env, places.installed_style);
  switch (found.source) {
    case StyleSource::kCurrentFolder: return {kName, true, "ok", "in this folder"};
    case StyleSource::kPath: return {kName, true, "ok", "on PATH: " + found.path.string()};
    case StyleSource::kInstalled:
      return {kName, true, "ok", "none here or on PATH; the installed one: " + found.path.string()};
    case StyleSource::kNone: break;
  }
  return Missing(kName, "not here, on PATH or installed; the menu's colours are unreadable");
}

// How Purge Files will run 2.BAT: the batch interpreter or /bin/sh, and
// whether that can run it.
Item CheckPurgeProcedure(const FolderCheckPlaces& places) {
  constexpr std::string_view kName = "2.BAT";
  OpenedFile file = OpenExistingFile(places.dir, kName, OpenMode::kRead);
  if (file.error != DosError::kNone) return NotOpened(kName, file.error, "Purge Files does nothing");
  // The path is built from the name the open reported, not from kName; the messages keep kName.
  const BatchPlan plan = PlanBatch(FileInDirectory(places.dir, file.host_name),
                                   places.environment("KELVORN_BATCH"), places.path_env);
  const std::string how = DescribeBatchPlan(plan);
  // Tested before the contents are read: a plan that cannot run is the reason to show, whatever
  // the file holds.
  if (!BatchPlanRuns(plan)) return {kName, false, "unusable", how + "; Purge Files fails"};
  // Read as the batch interpreter reads it, for the same refusals.
  if (plan.kind == BatchKind::kDos) {
    const BatchFile batch = ReadBatchFile(std::string(kName), FileInDirectory(places.dir, file.host_name));
    if (!batch.error.empty())
      return {kName, false, "unusable",
              "a DOS batch file the interpreter refuses: " + batch.error + "; Purge Files fails"};
  }
  return {kName, true, "ok", "the purge procedure, " + how};
}

// MXC.EXE as Run Program will treat it: the same test of the file, the
// same emulator, and the line Run Program shows when it cannot run it.
Item CheckSizingProgram(const FolderCheckPlaces& places) {
  constexpr std::string_view kName = "MXC.EXE";
  const ResolvedName found = ResolveDosName(places.dir, kName);
  if (found.error != DosError::kNone) return NotOpened(kName, found.error, "Run Program does nothing");
  const ProgramCheck check = ClassifyProgram(FileInDirectory(places.dir, found.host_name));
  std::string why = check.why;
  // The plain reason kHostProgram gets "run directly" added; another reason for a host program is
  // shown as it stands.
  if (check.kind == ProgramKind::kHost)
    return {kName, true, "ok", check.why == kHostProgram ? check.why + ", run directly" : check.why};
  if (check.kind == ProgramKind::kDos) {
    const DosEmulator emulator = FindDosEmulator(places.environment);
    if (emulator.kind != DosEmulator::Kind::kNone)
      return {kName, true, "ok", "a DOS program, run " + emulator.how};
    // The file itself is fine as a DOS program here, so the reason shown must be the emulator's
    // and not the one from the classification.
    why = emulator.why;
  }
  std::string detail = "Run Program shows \"" + CannotRunLine(kName, why) + "\"";
  // The hint depends on the exact wording of the reason. If ClassifyProgram words it differently,
  // the chmod advice silently disappears.
  if (check.kind == ProgramKind::kNotExecutable && why == "not executable")
    detail += " (chmod +x " + found.host_name + " makes it run)";
  return {kName, false, "cannot run", detail};
}

// MXPURGE where the sample 2.BAT looks for it: in this folder, else on PATH.
Item CheckPurgeProgram(const FolderCheckPlaces& places) {
  constexpr std::string_view kName = "MXPURGE";
  if (IsExecutableFile(FileInDirectory(places.dir, "MXPURGE"))) return {kName, true, "ok", "in this folder"};
  // A null PATH is searched like an empty one: the loop is skipped.
  std::string_view rest = places.path_env != nullptr ? places.path_env : "";
  while (!rest.empty()) {
    // With PATH "/a:bin" and the folder "/w", the first colon is at 2, so "/a" is tried and three
    // characters are dropped. "bin" has no colon, is tried as "/w/bin", and ends the loop.
    const std::size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    std::filesystem::path folder = entry.empty() ? places.dir : std::filesystem::path(entry);
    if (folder.is_relative()) folder = places.dir / folder;
    std::filesystem::path candidate = (folder / "MXPURGE").lexically_normal();
    if (IsExecutableFile(candidate)) return {kName, true, "ok", "on PATH: " + candidate.string()};
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  // A DOS 2.BAT's interpreter also finds the MXPURGE installed beside it.
  const ResolvedName batch = ResolveDosName(places.dir, "2.BAT");
  // Without a 2.BAT there is no interpreter to look beside, and the search ends as missing.
  if (batch.error == DosError::kNone) {
    const BatchPlan plan = PlanBatch(FileInDirectory(places.dir, batch.host_name),
                                     places.environment("KELVORN_BATCH"), places.path_env);
    // An empty interpreter path must be kept out: its parent is empty too, and the bare name
    // MXPURGE would then be looked up in the process's current directory.
    if (plan.kind == BatchKind::kDos && !plan.interpreter.empty()) {
      const std::filesystem::path beside = plan.interpreter.parent_path() / "MXPURGE";
      if (IsExecutableFile(beside))
        return {kName, true, "ok", "beside the batch interpreter: " + beside.string()};
    }
  }
  return Missing(kName, "not in this folder nor on PATH; 2.BAT cannot start it");
}

// Resolves the port's settings to a target, then asks whether that target is ready. A port without
// a mapping ends early with the name of the setting to make.
Item CheckPort(std::string_view port, const Environment& env) {
  PrinterTarget target = ResolvePrinter(port, env);
  if (target.kind == PrinterTarget::Kind::kNone) {
    return {port, false, "not mapped", "set KELVORN_" + std::string(port) + " to print there"};
  }
  std::string where = TargetText(target);
  // The bare text "cups:" names no queue, so the report says which one is meant.
  if (target.kind == PrinterTarget::Kind::kCups && where == "cups:") where += " (the default queue)";
  const std::string codepage = target.encoding == TextEncoding::kUtf8 ? "UTF-8" : "PC code page";
  std::string setting;
  // An unknown code page does not change the verdict; the note is added to whichever result
  // follows.
  if (!target.unknown_codepage.empty()) {
    setting =
        "; KELVORN_" + std::string(port) + "_CODEPAGE=" + target.unknown_codepage + " is not pc or utf8";
  }
  // CheckFolder promises to create nothing, so the readiness test used here must keep that promise
  // too.
  const Readiness readiness = PrinterReadyWithoutCreating(target, env);
  // The colon belongs to the reason, so that an empty reason leaves no stray colon in the line.
  const std::string reason = readiness.reason.empty() ? std::string() : ": " + readiness.reason;
  if (target.kind == PrinterTarget::Kind::kPipe) {
    // Only the command is looked for: whatever it prints on is its own business.
    if (!readiness.ready) return {port, false, "not ready", where + ": the command is not found" + setting};
    return {
        port, true, "found",
        where + " (" + codepage + "): the command is there; the queue behind it is not checked" + setting};
  }
  if (readiness.ready) return {port, true, "ready", where + " (" + codepage + ")" + reason + setting};
  return {port, false, "not ready", where + reason + setting};
}

void AppendLine(std::string& out, const Item& item) {
  char head[64];
  // The name is a view without a closing NUL, hence the explicit length. The columns take 2 + 13 +
  // 1 + 11 + 1 = 28 characters, well within the buffer for the names and states used here. The
  // detail has no fixed limit and is therefore appended outside it.
  std::snprintf(head, sizeof head, "  %-13.*s %-11s ", static_cast<int>(item.name.size()), item.name.data(),
                item.state.c_str());
  out += head;
  out += item.detail;
  out += '\n';
}

}  // namespace

FolderCheck CheckFolder(const FolderCheckPlaces& places) {
  // The braces fix both the order of the checks and the order of the lines in the report.
  const std::vector<Item> files = {CheckHelpFile(places.dir),  CheckLogo(places.dir),
                                   CheckStyle(places),         CheckPurgeProcedure(places),
                                   CheckSizingProgram(places), CheckPurgeProgram(places)};
  FolderCheck check;
  std::error_code ec;
  // The error code form does not throw. When the path cannot be resolved, for example because the
  // folder does not exist, the path as given is shown instead.
  std::filesystem::path shown = std::filesystem::canonical(places.dir, ec);
  check.report = "The working folder " + (ec ? places.dir : shown).string() + ":\n";
  std::string lacking;
  for (const Item& item : files) {
    AppendLine(check.report, item);
    // With readme.txt and 2.BAT failing, this becomes "readme.txt, 2.BAT"; the separator is added
    // only from the second name on.
    if (!item.ok) lacking += (lacking.empty() ? "" : ", ") + std::string(item.name);
  }
  check.report += "Printer ports:\n";
  // The port items are not added to `lacking`, so an unmapped printer leaves the folder complete.
  for (std::string_view port : kPorts) AppendLine(check.report, CheckPort(port, places.environment));
  check.complete = lacking.empty();
  check.report += check.complete ? "The menu has all it needs.\n" : "The menu lacks: " + lacking + ".\n";
  return check;
}

}  // namespace kv
