#include "shell/screens/screen_layouts.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace kv {
namespace {

// The fields of a definition, numbered from 1 as the window system numbers them.
std::vector<const FieldDef*> Fields(const ScreenDef& d) {
  std::vector<const FieldDef*> fields;
  for (const Element& e : d.elements) {
    if (const FieldDef* f = std::get_if<FieldDef>(&e)) fields.push_back(f);
  }
  return fields;
}

// Field N of every screen is the field the shell's procedures name by N.
TEST(ScreenLayouts, FieldNumbersNameTheFieldsTheProceduresExpect) {
  struct Case {
    const ScreenDef& screen;
    int number;
    FieldKind kind;
    std::string_view face;  // a button's face text, an image's file; empty for the rest
  };
  const Case cases[] = {
      {MenuScreen(), MenuField::kRunProgram, FieldKind::kButton, " &Run Program      "},
      {MenuScreen(), MenuField::kPurgeFiles, FieldKind::kButton, " &Purge Files      "},
      {MenuScreen(), MenuField::kHelp, FieldKind::kButton, " &Help             "},
      {MenuScreen(), MenuField::kExit, FieldKind::kButton, "  E&xit  |"},
      {ViewerScreen(), ViewerField::kList, FieldKind::kListBox, ""},
      {ViewerScreen(), ViewerField::kPrinterChoice, FieldKind::kOptionGroup, ""},
      {ViewerScreen(), ViewerField::kStatus, FieldKind::kDisplayLine, ""},
      {ViewerScreen(), ViewerField::kModeButton, FieldKind::kButton, " 25/50 &Mode |"},
      {ViewerScreen(), ViewerField::kPrintButton, FieldKind::kButton, " &Print "},
      {ViewerScreen(), ViewerField::kExitButton, FieldKind::kButton, " E&xit |"},
      {LogoScreen(), LogoField::kImage, FieldKind::kImage, "logowyrn.pcx"},
      {LogoScreen(), LogoField::kContinue, FieldKind::kButton, " Press ENTER to Continue "},
      {MessageWindow(), MessageField::kLine1, FieldKind::kDisplayLine, ""},
      {MessageWindow(), MessageField::kLine2, FieldKind::kDisplayLine, ""},
      {MessageWindow(), MessageField::kLine3, FieldKind::kDisplayLine, ""},
      {MessageWindow(), MessageField::kOk, FieldKind::kButton, "  &Ok  |"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.screen.name) + " field " + std::to_string(c.number));
    const std::vector<const FieldDef*> fields = Fields(c.screen);
    ASSERT_LE(c.number, static_cast<int>(fields.size()));
    const FieldDef& f = *fields[static_cast<std::size_t>(c.number - 1)];
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.text, c.face);
  }
  // Every field of these screens is named above, and the two plain screens have none.
  const std::pair<const ScreenDef&, std::size_t> counts[] = {{MenuScreen(), 4},  {ViewerScreen(), 6},
                                                             {LogoScreen(), 2},  {MessageWindow(), 4},
                                                             {ClearScreen(), 0}, {ViewerBackScreen(), 0}};
  for (const auto& [screen, count] : counts) EXPECT_EQ(Fields(screen).size(), count) << screen.name;
}

}  // namespace
}  // namespace kv
