/*
 * Interrupts the shell with a text and a choice of buttons, and hands the shell back as it was.
 * HaltDialog saves the waiting input, the last key and the colour table, has SetHaltRows break the
 * text into rows, and loops over the window until Continue is chosen. System opens a second window
 * on top, filled from the shell's state at that moment, and then returns to the loop. Halt leaves
 * the process from inside the loop, so the restoring steps after it are not reached. Both window
 * definitions are built on first use and kept for later calls.
 */
#include "shell/halt_dialog.h"

#include <cstdlib>

#include "platform/base/fixed_text.h"
#include "platform/process/process_info.h"
#include "shell/screens/screen_layouts.h"
#include "shell/screens/screen_parts.h"

namespace kv {
namespace {

bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }
// Codes 11 and 12, vertical tab and form feed, part words like a blank does, but do not force a
// new row.
bool IsWordBreak(char c) { return c == ' ' || c == '\t' || c == 11 || c == 12 || IsLineBreak(c); }

// Owns the rows and lends them to the list box, so it must live as long as the window it is bound
// to.
class Rows : public ListSource {
 public:
  explicit Rows(std::vector<std::string> rows) : rows_(std::move(rows)) {}
  std::size_t Count() const override { return rows_.size(); }
  // Entries are numbered from 1 to Count(); 0 would index outside the vector. The view points into
  // rows_.
  std::string_view Entry(std::size_t n) const override { return rows_[n - 1]; }

 private:
  std::vector<std::string> rows_;
};

// A double-line frame with a title in its top row.
void AddFrame(ScreenDef& d, std::string_view title, ColourNumber colour) {
  const std::size_t inner = static_cast<std::size_t>(d.columns - 2);
  // The title must not be longer than the inner width, as the subtraction is unsigned. For 64
  // columns and a title of 22, inner is 62 and left is 20; the corner, bars and title make 43, and
  // 20 more bars and the last corner bring the row to 64.
  const std::size_t left = (inner - title.size()) / 2;
  std::string top = "\xC9" + std::string(left, '\xCD') + std::string(title);
  top += std::string(inner + 1 - top.size(), '\xCD') + "\xBB";
  d.elements.push_back(TextElement{1, 1, KeepText(d, top), colour});
  AddFrameSidesAndBottom(d, '\xBA', '\xC8', '\xCD', '\xBC', colour);
}

constexpr FiveColours kButtonColours{0x70, 0x4F, 0x78, 0x74, 0x4E};

FieldDef Button(int row, int column, std::string_view text) {
  return MakeButton(row, column, text, kButtonColours);
}

// The list box of the halt text: 45 text columns and the scroll bar.
constexpr int kHaltListColumns = 46;

// Drawn with the identity colour table: colour numbers are attributes.
enum HaltField { kText = 1, kContinue = 2, kHalt = 3, kSystem = 4 };
// The order of the fields in this definition must agree with HaltField: list box, Continue, Halt,
// System. The text elements between them have no number there.
const ScreenDef& HaltWindow() {
  static const ScreenDef def = [] {
    ScreenDef d{.name = "HaltWindow",
                .rows = 11,
                .columns = 64,
                .window_colour = 0x1F,
                .shadow = true,
                .dialog_style = true};
    AddFrame(d, " System Status Window ", 0x1F);
    FieldDef cont = Button(9, 12, " C&ontinue |");
    cont.additional_key = key::kEsc;
    d.elements.insert(d.elements.end(),
                      {TextElement{2, 16, "Application Halted By STOP Command", 0x1E},
                       FieldDef{.kind = FieldKind::kListBox,
                                .row = 4,
                                .column = 10,
                                .rows = 4,
                                .columns = kHaltListColumns,
                                .colours = FiveColours{0x1F, 0x1F, 0x17, 0x1F, 0x1F},
                                .vertical_bar = true},
                       std::move(cont), Button(9, 29, " &Halt |"), Button(9, 43, " &System |")});
    return d;
  }();
  return def;
}

// The array of texts and the list of bound variables in ShowSystemWindow must match this count.
constexpr int kSystemLines = 6;
// Starting at column 4, a line of 54 ends at column 57, inside the frame of the 60-column window.
constexpr int kSystemLineWidth = 54;

const ScreenDef& SystemWindow() {
  static const ScreenDef def = [] {
    ScreenDef d{.name = "SystemWindow",
                .rows = 11,
                .columns = 60,
                .window_colour = 0x70,
                .shadow = true,
                .dialog_style = true};
    AddFrame(d, " System ", 0x70);
    for (int i = 0; i < kSystemLines; ++i) {
      d.elements.push_back(
          MakeDisplayLine(3 + i, 4, kSystemLineWidth, FiveColours{0x70, 0x70, 0x78, 0x70, 0x70}));
    }
    d.elements.push_back(Button(10, 27, "  &Ok  |"));
    return d;
  }();
  return def;
}

void ShowSystemWindow(ShellState& shell) {
  WindowSystem& w = shell.windows;
  std::string names;
  // Gathered before the system window is opened, so the list does not include that window.
  for (const ScreenInstance* s : w.OpenScreens()) {
    if (!names.empty()) names += ", ";
    names += s->Def().name;
  }
  const PendingError& e = shell.error;
  std::string lines[kSystemLines] = {
      "Open screens : " + names,
      "Pending error: " + (e.Code() == DosError::kNone ? std::string("none")
                                                       : std::to_string(DosErrorNumber(e.Code())) + " - " +
                                                             std::string(TrimRight(e.Text()))),
      "Error file   : " + (IsBlank(e.File()) ? std::string("none") : e.File()),
      "Open files   : " + std::to_string(OpenFileCount()),
      "Memory in use: " + std::to_string(MemoryInUseKiB()) + " KB",
      "Last child   : run code " + std::to_string(shell.run_code),  // RunCode, not an exit status
  };
  // Each text is brought to the width of its display line; a long list of screens does not run
  // past it.
  for (std::string& line : lines) line = Fixed(line, kSystemLineWidth);
  HeldScreen window(w, SystemWindow());
  // The window holds the addresses of these strings. They are declared before it and so are
  // destroyed after it.
  w.BindVariables(*window, {&lines[0], &lines[1], &lines[2], &lines[3], &lines[4], &lines[5]});
  w.OpenScreen(*window);
  w.DisplayFields(WindowSystem::kAllFields, WindowSystem::kAllFields);
  // One input is enough: whatever ends it, the window closes as the function returns.
  w.AcceptInput();
}

}  // namespace

std::vector<std::string> SetHaltRows(std::string_view text) {
  text = TrimRight(text);
  std::vector<std::string> rows;
  // An empty text also comes this way and gives one blank row, so the list is not empty.
  if (text.size() < kHaltRowLength && text.find_first_of("\n\r") == std::string_view::npos) {
    // One short line is centred across the whole list box, the scroll bar's column included.
    const std::size_t front = (static_cast<std::size_t>(kHaltListColumns) - text.size()) / 2;
    // "Done" gets (46 - 4) / 2 = 21 blanks in front and is then filled up to 45.
    rows.push_back(Fixed(std::string(front, ' ') + std::string(text), kHaltRowLength));
    return rows;
  }
  std::string row;
  auto close = [&] {
    // An empty row is not stored, so empty lines in the text do not appear in the list.
    if (!row.empty()) rows.push_back(Fixed(row, kHaltRowLength));
    row.clear();
  };
  std::size_t i = 0;
  while (i < text.size()) {
    if (IsWordBreak(text[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && !IsWordBreak(text[i])) ++i;
    std::string_view word = text.substr(start, i - start);
    // The blank after the word must fit as well. With 40 characters in the row, a word of 4 makes
    // 45 and stays, while a word of 5 makes 46 and starts a new row.
    if (row.size() + word.size() + 1 >= kHaltRowLength + 1) close();
    // A word too long for any row is cut into rows of 45.
    while (word.size() >= kHaltRowLength) {
      // The row was closed just above for a word this long, so the pieces follow the earlier text
      // in order. A word of 100 gives two full rows and leaves 10 characters.
      rows.push_back(std::string(word.substr(0, kHaltRowLength)));
      word.remove_prefix(kHaltRowLength);
    }
    // A word of exactly 45 or 90 leaves nothing over; without the test its blank would become a
    // row of its own.
    if (!word.empty()) row += std::string(word) + " ";
    // A line break after the word (blanks and tabs between) closes the row.
    std::size_t j = i;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
    // Only j looks ahead; the main loop skips the blanks and the break itself.
    if (j < text.size() && IsLineBreak(text[j])) close();
  }
  close();
  return rows;
}

void HaltDialog(ShellState& shell, std::string_view text) {
  WindowSystem& w = shell.windows;
  // Keys typed ahead must not answer the dialog before the user has seen it.
  std::deque<InputEvent> waiting = shell.console.TakeWaiting();
  const ColourTable saved = shell.colours;
  const KeyCode saved_key = w.LastKey();
  // Entries changed by the style file have no effect while the dialog or the system window is
  // shown.
  shell.colours = IdentityColourTable();
  Rows rows(SetHaltRows(text));
  {
    // The inner block closes the dialog before the colours, last key and input are put back.
    HeldScreen dialog(w, HaltWindow());
    w.BindVariables(*dialog, {&rows});
    w.OpenScreen(*dialog);
    w.SelectField(kContinue);
    for (bool open = true; open;) {
      w.DisplayFields(WindowSystem::kAllFields, WindowSystem::kAllFields);
      w.AcceptInput();
      switch (w.CurrentField()) {
        case kContinue: open = false; break;
        // std::exit does not run the destructors of local objects, so the dialog is closed by hand
        // first.
        case kHalt: w.CloseScreen(*dialog); std::exit(0);  // the platform's exit gives the terminal back
        case kSystem: ShowSystemWindow(shell); break;
        default: break;
      }
    }
  }
  shell.colours = saved;
  w.RestoreLastKey(saved_key);
  shell.console.PutBack(std::move(waiting));
}

}  // namespace kv
