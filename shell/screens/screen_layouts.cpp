#include "shell/screens/screen_layouts.h"

#include <string>

#include "shell/screens/screen_parts.h"

namespace kv {
namespace {

constexpr char kFull = '\xDB';   // full block
constexpr char kLower = '\xDC';  // lower half block

std::string_view Blocks(ScreenDef& d, int n) {
  return KeepText(d, std::string(static_cast<std::size_t>(n), kFull));
}

void AddBlockFrame(ScreenDef& d, ColourNumber colour) {
  AddFrameSidesAndBottom(d, kFull, kFull, kLower, kFull, colour);
}

constexpr FiveColours kButtonColours{17, 18, 39, 19, 20};

FieldDef Button(int row, int column, std::string_view text, FiveColours colours = kButtonColours) {
  return MakeButton(row, column, text, colours);
}

ScreenDef MakeMenuScreen() {
  ScreenDef d;
  d.name = "MenuScreen";
  d.window_colour = 1;
  d.opening_effect = true;
  d.elements.push_back(TextElement{1, 1, Blocks(d, 30), 113});
  d.elements.push_back(TextElement{1, 31, "THE KELVORN PROGRAM", 2});
  d.elements.push_back(TextElement{1, 50, Blocks(d, 31), 113});
  AddBlockFrame(d, 113);
  d.elements.push_back(TextElement{4, 25, kMakerName, kNoColour});
  d.elements.push_back(TextElement{6, 28, kMakerTown, kNoColour});
  d.elements.push_back(TextElement{7, 28, KeepText(d, "Phone ... " + std::string(kMakerPhone)), kNoColour});
  d.elements.push_back(TextElement{8, 28, KeepText(d, "FAX ..... " + std::string(kMakerFax)), kNoColour});
  d.elements.push_back(
      TextElement{23, 14, "Hold down alternate key and press highlighted letter.", kNoColour});
  d.elements.push_back(Button(11, 31, " &Run Program      "));
  d.elements.push_back(Button(14, 31, " &Purge Files      "));
  d.elements.push_back(Button(17, 31, " &Help             "));
  d.elements.push_back(Button(20, 36, "  E&xit  |"));
  return d;
}

ScreenDef MakeViewerScreen() {
  ScreenDef d;
  d.name = "ViewerScreen";
  d.placement = Placement::kAt;
  d.window_colour = 1;
  d.stretch_row = 10;
  d.dialog_style = true;
  FieldDef list;
  list.kind = FieldKind::kListBox;
  list.rows = 22;
  list.columns = 80;
  list.colours = FiveColours{21, 22, 68, 21, 22};
  list.vertical_bar = list.horizontal_bar = true;
  d.elements.push_back(list);
  d.elements.push_back(PromptElement{23, 7, "Print to:", FiveColours{4, 5, 40, 6, 7}});
  FieldDef group;
  group.kind = FieldKind::kOptionGroup;
  group.row = 23;
  group.column = 7;
  group.colours = FiveColours{15, 16, 37, 41, 42};
  int column = 17;
  for (std::string_view name : {"LPT1", "LPT2", "LPT3", "LPT4", "COM1", "COM2"}) {
    group.radios.push_back(RadioDef{23, column, name});
    column += 10;
  }
  d.elements.push_back(group);
  d.elements.push_back(MakeDisplayLine(23, 1, 80, FiveColours{8, 9, 38, 8, 9}));
  d.elements.push_back(Button(24, 4, " 25/50 &Mode |"));
  d.elements.push_back(Button(24, 37, " &Print "));
  FieldDef exit = Button(24, 70, " E&xit |");
  exit.additional_key = key::kEsc;
  d.elements.push_back(exit);
  return d;
}

ScreenDef MakeLogoScreen() {
  ScreenDef d;
  d.name = "LogoScreen";
  d.placement = Placement::kAt;
  d.graphics = true;
  d.window_colour = 112;
  d.dialog_style = true;
  d.elements.push_back(TextElement{1, 1, Blocks(d, 80), 113});
  AddBlockFrame(d, 113);
  FieldDef image;
  image.kind = FieldKind::kImage;
  image.row = 3;
  image.column = 11;
  image.rows = 20;
  image.columns = 60;
  image.text = "logowyrn.pcx";
  d.elements.push_back(image);
  d.elements.push_back(Button(23, 28, " Press ENTER to Continue "));
  return d;
}

ScreenDef MakeMessageWindow() {
  ScreenDef d;
  d.name = "MessageWindow";
  d.rows = 9;
  d.columns = 53;
  d.window_colour = 112;
  d.shadow = true;
  d.dialog_style = true;
  d.elements.push_back(TextElement{1, 1, Blocks(d, 53), 116});
  AddBlockFrame(d, 116);
  for (int row : {3, 4, 5})
    d.elements.push_back(MakeDisplayLine(row, 5, 45, FiveColours{112, 112, 112, 112, 112}));
  d.elements.push_back(Button(7, 24, "  &Ok  |", FiveColours{23, 71, 24, 31, 79}));
  return d;
}

}  // namespace

const ScreenDef& MenuScreen() {
  static const ScreenDef def = MakeMenuScreen();
  return def;
}

const ScreenDef& ClearScreen() {
  static const ScreenDef def = [] {
    ScreenDef d;
    d.name = "ClearScreen";
    return d;
  }();
  return def;
}

const ScreenDef& ViewerBackScreen() {
  static const ScreenDef def = [] {
    ScreenDef d;
    d.name = "ViewerBackScreen";
    d.stretch_row = 10;
    return d;
  }();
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
