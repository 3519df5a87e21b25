#include "platform/process/dos_emulator.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/base/ascii.h"
#include "platform/files/program_location.h"
#include "platform/process/program_kind.h"

namespace kv {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// PATH, or the folders a shell searches without it.
std::string_view SearchPath(const Environment& env) {
  return env("PATH") != nullptr ? EnvironmentValue(env, "PATH") : "/usr/local/bin:/usr/bin:/bin";
}

// A DOS 8.3 name: up to eight characters, then an optional dot and up to
// three, none of them one DOS refuses in a name.
bool IsDosName(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string_view::npos)
    return false;
  if (dot != std::string_view::npos && ext.empty()) return false;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f || std::string_view("\"*+,/:;<=>?[\\]|").find(c) != std::string_view::npos)
      return false;
  }
  return true;
}

// `path` within `root`, as DOS folder names ("\\SUB\\DIR"); false when it
// is outside or a folder on the way has no DOS name.
bool DosFolder(const std::filesystem::path& root, const std::filesystem::path& path, std::string& out) {
  const std::filesystem::path relative = path.lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..") return false;
  out.clear();
  for (const std::filesystem::path& part : relative) {
    if (part == ".") continue;
    if (!IsDosName(part.string())) return false;
    out += '\\';
    out += AsciiUpper(part.string());
  }
  return true;
}

std::filesystem::path Absolute(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path out =
      std::filesystem::weakly_canonical(std::filesystem::absolute(path.empty() ? "." : path, ec), ec);
  return ec ? std::filesystem::absolute(path.empty() ? "." : path) : out;
}

// A batch line that holds `text` as it is: DOS expands % in batch files,
// and a control character could end the line.
std::string Literal(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) continue;
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

ChildCommand CannotRun(ChildCommand out, std::string why, int refusal = ENOEXEC) {
  out.why = std::move(why);
  out.refusal = refusal;
  return out;
}

// DOSBox with a configuration of its own: the folders as drives (through
// links in the private folder, so that no name needs quoting), sound off,
// and an AUTOEXEC that goes to the current folder and runs a batch file
// that runs the program, writes its ERRORLEVEL to a file and ends DOSBox.
ChildCommand DosboxCommand(ChildCommand out, const std::filesystem::path& dosbox,
                           const std::filesystem::path& dir, const std::filesystem::path& file,
                           const std::vector<std::string>& args, const Environment& env,
                           const std::filesystem::path& drive_c) {
  auto folder = std::make_shared<const PrivateFolder>(env);
  if (folder->path().empty())
    return CannotRun(out, "a DOS program, and no temporary folder for DOSBox (" +
                              std::string(std::strerror(folder->error())) + ")");
  const std::filesystem::path& priv = folder->path();
  const std::filesystem::path current = Absolute(dir);
  std::filesystem::path root = Absolute(drive_c.empty() ? dir : drive_c);
  std::string current_dos;
  if (!DosFolder(root, current, current_dos)) {
    // Outside drive C, or through folders without DOS names: the current folder is drive C.
    root = current;
    current_dos.clear();
  }
  const std::filesystem::path program = Absolute(file);
  const std::string program_name = program.filename().string();
  if (!IsDosName(program_name))
    return CannotRun(out,
                     "a DOS program, and " + program_name + " is no DOS name (8.3) that DOSBox could run");
  std::string program_folder;
  std::string program_drive = "C:";
  if (!DosFolder(root, program.parent_path(), program_folder)) {
    program_drive = "X:";
    program_folder.clear();
  }
  std::error_code ec;
  std::filesystem::create_directory_symlink(root, priv / "c", ec);
  if (!ec && program_drive == "X:")
    std::filesystem::create_directory_symlink(program.parent_path(), priv / "x", ec);
  if (!ec) std::filesystem::create_directory(priv / "run", ec);
  std::ofstream conf(priv / "dosbox.conf", std::ios::binary);
  conf << "[sdl]\nfullscreen=false\nwaitonerror=false\n"
          "[mixer]\nnosound=true\n"
          "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
          "[midi]\nmpu401=none\nmididevice=none\n"
          "[autoexec]\n@echo off\n"
       << "mount c \"" << (priv / "c").string() << "\" >nul\n"
       << "mount y \"" << (priv / "run").string() << "\" >nul\n";
  if (program_drive == "X:") conf << "mount x \"" << (priv / "x").string() << "\" >nul\n";
  conf << "c:\ncd " << (current_dos.empty() ? "\\" : current_dos) << "\nY:\\RUN.BAT\nexit\n";
  std::ofstream batch(priv / "run" / "RUN.BAT", std::ios::binary);
  batch << "@echo off\r\n" << program_drive << program_folder << '\\' << AsciiUpper(program_name);
  for (const std::string& arg : args) batch << ' ' << Literal(arg);
  batch << "\r\n";
  // IF ERRORLEVEL n holds for n and above: the last that holds sets the code.
  for (int n = 0; n <= 255; ++n) batch << "if errorlevel " << n << " set KVLEVEL=" << n << "\r\n";
  batch << "echo %KVLEVEL%>Y:\\STATUS\r\nexit\r\n";
  conf.close();
  batch.close();
  if (ec || !conf || !batch)
    return CannotRun(out, "a DOS program, and the files DOSBox needs cannot be written (" +
                              (ec ? ec.message() : std::string("write error")) + ")");
  out.path = dosbox.string();
  out.argv = {"dosbox", "-conf", (priv / "dosbox.conf").string()};
  out.status_file = priv / "run" / "STATUS";
  out.output_file = priv / "dosbox.log";
  out.emulator = "DOSBox";
  out.folder = std::move(folder);
  return out;
}

}  // namespace

DosEmulator FindDosEmulator(const Environment& env) {
  DosEmulator found;
  const std::string_view configured = EnvironmentValue(env, "KELVORN_DOS");
  std::vector<std::string> words = Words(configured);
  if (!words.empty()) {
    const std::filesystem::path command = FindCommand(words[0], SearchPath(env));
    if (command.empty()) {
      found.why = "a DOS program, and KELVORN_DOS names " + words[0] + ", which is not found";
      return found;
    }
    found.kind = DosEmulator::Kind::kConfigured;
    words[0] = command.string();
    found.command = std::move(words);
    found.how = "through the configured emulator KELVORN_DOS=" + std::string(configured);
    return found;
  }
  const std::filesystem::path dosbox = FindCommand("dosbox", SearchPath(env));
  const bool display =
      !EnvironmentValue(env, "DISPLAY").empty() || !EnvironmentValue(env, "WAYLAND_DISPLAY").empty();
  if (!dosbox.empty() && display) {
    found.kind = DosEmulator::Kind::kDosbox;
    found.command = {dosbox.string()};
    found.how = "through DOSBox (" + dosbox.string() + ")";
    return found;
  }
  found.why = dosbox.empty()
                  ? "a DOS program; install dosbox (and run under a display) or set KELVORN_DOS"
                  : "a DOS program; DOSBox needs a display (DISPLAY or WAYLAND_DISPLAY), or set KELVORN_DOS";
  return found;
}

ChildCommand ProgramCommand(const std::filesystem::path& dir, const std::filesystem::path& file,
                            std::string_view name, const std::vector<std::string>& args,
                            const Environment& env, const std::filesystem::path& drive_c) {
  ChildCommand out;
  out.name = std::string(name);
  out.path = file.string();
  out.argv = {file.filename().string()};
  out.argv.insert(out.argv.end(), args.begin(), args.end());
  const ProgramCheck check = ClassifyProgram(file);
  switch (check.kind) {
    case ProgramKind::kMissing: out.error = DosError::kFileNotFound; return out;
    case ProgramKind::kHost: return out;
    case ProgramKind::kDos: break;
    case ProgramKind::kNotExecutable:
    case ProgramKind::kDirectory: return CannotRun(out, check.why, EACCES);
    case ProgramKind::kForeign:
    case ProgramKind::kMissingInterpreter:
    case ProgramKind::kNotAProgram: return CannotRun(out, check.why);
  }
  const DosEmulator emulator = FindDosEmulator(env);
  switch (emulator.kind) {
    case DosEmulator::Kind::kNone: return CannotRun(out, emulator.why);
    case DosEmulator::Kind::kDosbox:
      return DosboxCommand(out, emulator.command[0], dir, file, args, env, drive_c);
    case DosEmulator::Kind::kConfigured: break;
  }
  out.path = emulator.command[0];
  out.argv = emulator.command;
  // The program as the child, which runs in `dir`, finds it.
  std::error_code ec;
  const bool here = std::filesystem::equivalent(Absolute(file).parent_path(), Absolute(dir), ec);
  out.argv.push_back(here && !ec ? file.filename().string() : Absolute(file).string());
  out.argv.insert(out.argv.end(), args.begin(), args.end());
  return out;
}

}  // namespace kv
