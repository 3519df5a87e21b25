/*
 * Builds the shell's screen definitions, each one once, on the first call of its accessor, and
 * hands out a reference that stays valid from then on. The Make functions fill a ScreenDef through
 * Add, which appends to its elements, and through KeepText, which stores computed strings inside
 * the definition so that the elements' views stay valid. The order in which fields are added sets
 * their numbers, so it has to agree with the field enums in the header.
 */
#include "shell/screens/screen_layouts.h"

#include <initializer_list>
#include <string>

#include "shell/screens/screen_parts.h"

namespace kv {
namespace {

constexpr char kFull = '\xDB';   // full block
constexpr char kLower = '\xDC';  // lower half block

std::string_view Blocks(ScreenDef& d, int n) {
  return KeepText(d, std::string(static_cast<std::size_t>(n), kFull));
}

// Draws no top row: each caller adds its own, since the menu has a title in it.
void AddBlockFrame(ScreenDef& d, ColourNumber colour) {
  AddFrameSidesAndBottom(d, kFull, kFull, kLower, kFull, colour);
}

// In the order of FiveColours: normal, focused, disabled, hot letter normal, hot letter focused.
constexpr FiveColours kButtonColours{17, 18, 39, 19, 20};

FieldDef Button(int row, int column, std::string_view text, FiveColours colours = kButtonColours) {
  return MakeButton(row, column, text, colours);
}

// The elements of an initializer list are const, so they are copied in; their text views go on
// pointing at the same characters.
void Add(ScreenDef& d, std::initializer_list<Element> elements) {
  d.elements.insert(d.elements.end(), elements);
}

ScreenDef MakeMenuScreen() {
  ScreenDef d{.name = "MenuScreen", .window_colour = 1, .opening_effect = true};
  // The top row fills all 80 columns: 30 blocks, the 19 characters of the title from column 31,
  // then 31 blocks from column 50.
  Add(d, {TextElement{1, 1, Blocks(d, 30), 113}, TextElement{1, 31, "THE KELVORN PROGRAM", 2},
          TextElement{1, 50, Blocks(d, 31), 113}});
  AddBlockFrame(d, 113);
  Add(d, {TextElement{4, 25, kMakerName, kNoColour}, TextElement{6, 28, kMakerTown, kNoColour},
          TextElement{7, 28, KeepText(d, "Phone ... " + std::string(kMakerPhone)), kNoColour},
          TextElement{8, 28, KeepText(d, "FAX ..... " + std::string(kMakerFax)), kNoColour},
          TextElement{23, 14, "Hold down alternate key and press highlighted letter.", kNoColour},
          Button(11, 31, " &Run Program      "), Button(14, 31, " &Purge Files      "),
          Button(17, 31, " &Help             "), Button(20, 36, "  E&xit  |")});
  return d;
}

ScreenDef MakeViewerScreen() {
  ScreenDef d{.name = "ViewerScreen",
              .placement = Placement::kAt,
              .window_colour = 1,
              .stretch_row = 10,
              .dialog_style = true};
  // The colours serve the radios alone; the words "Print to:" have their own in the prompt element
  // below.
  FieldDef printers{.kind = FieldKind::kOptionGroup,
                    .row = 23,
                    .column = 7,
                    .colours = FiveColours{15, 16, 37, 41, 42},
                    .radios = {RadioDef{23, 17, "LPT1"}, RadioDef{23, 27, "LPT2"}, RadioDef{23, 37, "LPT3"},
                               RadioDef{23, 47, "LPT4"}, RadioDef{23, 57, "COM1"}, RadioDef{23, 67, "COM2"}}};
  FieldDef exit = Button(24, 70, " E&xit |");
  // Esc presses Exit from the list or a button. With the focus on the printer choice, that field
  // takes Esc first.
  exit.additional_key = key::kEsc;
  // The prompt has to stand directly before the printers, as it belongs to the field that follows.
  // The status line shares row 23 with them and, as field 3, is drawn over field 2 when both are
  // displayed.
  Add(d, {FieldDef{.kind = FieldKind::kListBox,
                   .rows = 22,
                   .columns = 80,
                   .colours = FiveColours{21, 22, 68, 21, 22},
                   .vertical_bar = true,
                   .horizontal_bar = true},
          PromptElement{23, 7, "Print to:", FiveColours{4, 5, 40, 6, 7}}, std::move(printers),
          MakeDisplayLine(23, 1, 80, FiveColours{8, 9, 38, 8, 9}), Button(24, 4, " 25/50 &Mode |"),
          Button(24, 37, " &Print "), std::move(exit)});
  return d;
}

ScreenDef MakeLogoScreen() {
  ScreenDef d{.name = "LogoScreen",
              .placement = Placement::kAt,
              .window_colour = 112,
              .graphics = true,
              .dialog_style = true};
  Add(d, {TextElement{1, 1, Blocks(d, 80), 113}});
  AddBlockFrame(d, 113);
  // The picture takes columns 11 to 70, leaving 10 on either side. An image cannot have the focus,
  // so the button gets it and Enter works at once.
  Add(d, {FieldDef{.kind = FieldKind::kImage,
                   .row = 3,
                   .column = 11,
                   .rows = kLogoPictureRows,
                   .columns = kLogoPictureColumns,
                   .text = kLogoPicture},
          Button(23, 28, " Press ENTER to Continue ")});
  return d;
}

ScreenDef MakeMessageWindow() {
  ScreenDef d{.name = "MessageWindow",
              .rows = 9,
              .columns = 53,
              .window_colour = 112,
              .shadow = true,
              .dialog_style = true};
  Add(d, {TextElement{1, 1, Blocks(d, 53), 116}});
  AddBlockFrame(d, 116);
  constexpr FiveColours kLine{112, 112, 112, 112, 112};
  // Lines of 45 from column 5 end at column 49, which leaves four columns on each side of the 53.
  Add(d, {MakeDisplayLine(3, 5, 45, kLine), MakeDisplayLine(4, 5, 45, kLine),
          MakeDisplayLine(5, 5, 45, kLine), Button(7, 24, "  &Ok  |", FiveColours{23, 71, 24, 31, 79})});
  return d;
}

}  // namespace

const ScreenDef& MenuScreen() {
  static const ScreenDef def = MakeMenuScreen();
  return def;
}

const ScreenDef& ClearScreen() {
  static const ScreenDef def{.name = "ClearScreen"};
  return def;
}

const ScreenDef& ViewerBackScreen() {
  static const ScreenDef def{.name = "ViewerBackScreen", .stretch_row = 10};
  return def;
}

const ScreenDef& ViewerScreen() {
  static const ScreenDef def = MakeViewerScreen();
  return def;
}

const ScreenDef& LogoScreen() {
  static const ScreenDef def = MakeLogoScreen();
  return def;
}

const ScreenDef& MessageWindow() {
  static const ScreenDef def = MakeMessageWindow();
  return def;
}

}  // namespace kv
