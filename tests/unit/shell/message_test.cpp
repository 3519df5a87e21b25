/*
 * Checks how error text becomes the fixed-width lines of two 80 by 25 screen windows, and what
 * those windows leave behind. An error set in shell_ is turned into a 198-character report, which
 * the halt dialog splits into rows of 45; the message window centres its own lines at that width.
 * Keys are scripted before a window opens, since the call returns only after an answer. A script
 * that runs dry throws ScriptExhausted, and the tests use that to look at a window while it is
 * still open.
 */
#include "shell/message.h"

#include <gtest/gtest.h>

#include "platform/process/fatal_error.h"
#include "shell/halt_dialog.h"
#include "shell/screens/screen_layouts.h"
#include "tests/support/headless_shell.h"

namespace kv {
namespace {

// The blanks in front are half the spare columns, rounded up: "ab" leaves 43 spare, so 22 go in
// front and 21 behind. Outer blanks are trimmed before counting, which is why "   abc   " lands
// where "abc" does.
TEST(CentreMessageLine, OneSpareColumnGoesLeft) {
  struct Case {
    std::string line;
    std::size_t blanks_in_front;
  } cases[] = {
      {std::string(44, 'a'), 1},
      {std::string(45, 'a'), 0},
      {"abc", 21},
      {"   abc   ", 21},
      {"ab", 22},
      {"", 23},
  };
  for (const Case& c : cases) {
    std::string got = CentreMessageLine(c.line);
    ASSERT_EQ(got.size(), 45u);
    std::string_view text = Trim(c.line);
    EXPECT_EQ(got, Fixed(std::string(c.blanks_in_front, ' ') + std::string(text), 45))
        << "[" << c.line << "]";
  }
}

// Seen() holds the screen as it was when the script ran out, while console_->Screen() is the live
// one. Tests that expect ScriptExhausted read the first; tests of what is put back compare the
// second.
class Shell : public test::HeadlessShell {
 protected:
  // What the screen showed while the program waited for the key that never came.
  std::string Row(int row, int column, int length) { return test::RowText(Seen(), row, column, length); }
};

TEST_F(Shell, ErrorReportWithAndWithoutFile) {
  shell_.error.Set(DosError::kFileNotFound, "readme.txt");
  BuildErrorReport(shell_, "Cannot Locate Selected File", CauseLine::kWritten);
  const std::string error_text = Fixed("File not found", 80);
  EXPECT_EQ(
      shell_.error_report,
      Fixed("Cause: Cannot Locate Selected File\n\rFile : readme.txt\n\rError: 2 - " + error_text + "\n\r",
            198));
  // Set without a name must also drop readme.txt, so the next report has no File line.
  shell_.error.Set(DosError::kInsufficientMemory);
  BuildErrorReport(shell_, "Out of room", CauseLine::kWritten);
  EXPECT_EQ(shell_.error_report,
            Fixed("Cause: Out of room\n\rError: 8 - " + Fixed("Insufficient memory", 80) + "\n\r", 198));
  // With no cause, the former report starts the new one.
  shell_.error.Set(DosError::kAccessDenied, "X");
  BuildErrorReport(shell_, "ignored", CauseLine::kLeftOut);
  // The 31 characters are 18 of cause, 2 of line break and 11 of "Error: 8 - ", so the kept part
  // includes the old error number and not just the cause.
  EXPECT_EQ(shell_.error_report.substr(0, 31), "Cause: Out of room\n\rError: 8 - ");
  EXPECT_EQ(shell_.error_report.size(), 198u);
  // A long cause is cut at 198 characters.
  shell_.error.Set(DosError::kFileNotFound, "readme.txt");
  // "Cause: " takes 7 of the 198 characters, which leaves room for 191 of the 300 and none for the
  // File and Error lines.
  BuildErrorReport(shell_, std::string(300, 'c'), CauseLine::kWritten);
  EXPECT_EQ(shell_.error_report, "Cause: " + std::string(191, 'c'));
}

// A text without line breaks that fits one row is centred: "Short" gets (45 - 5) / 2 = 20 blanks.
// Otherwise words are packed from the left, each with a blank after it that counts towards the
// width. So 20 a's and 24 b's need 21 + 25 = 46 columns and are parted. A run of CR and LF makes a
// single break without empty rows, and a word longer than 45 is cut into full rows.
TEST(SetHaltRows, WordsIntoRowsOf45) {
  using Rows = std::vector<std::string>;
  auto row = [](std::string s) { return Fixed(s, 45); };
  struct Case {
    std::string text;
    Rows rows;
  } cases[] = {
      {"Short", {row(std::string(20, ' ') + "Short")}},
      {"Cause: A\n\rFile : B\n\rError: 2 - File not found     \n\r   ",
       {row("Cause: A "), row("File : B "), row("Error: 2 - File not found ")}},
      {"one\n\n\r\r two", {row("one "), row("two ")}},
      {"one   \t\ntwo", {row("one "), row("two ")}},
      {std::string(44, 'a') + " b", {row(std::string(44, 'a') + " "), row("b ")}},
      {std::string(20, 'a') + " " + std::string(24, 'b') + " c",
       {row(std::string(20, 'a') + " "), row(std::string(24, 'b') + " c ")}},
      {std::string(100, 'w'), {std::string(45, 'w'), std::string(45, 'w'), row(std::string(10, 'w') + " ")}},
      {"x\x0by\x0cz", {row(std::string(20, ' ') + "x\x0by\x0cz")}},  // short: one centred row
      {std::string(30, 'a') + "\x0b" + std::string(20, 'b') + "\x0c" + "c",
       {row(std::string(30, 'a') + " "), row(std::string(20, 'b') + " c ")}},
  };
  for (const Case& c : cases) EXPECT_EQ(SetHaltRows(c.text), c.rows) << c.text;
}

TEST_F(Shell, MessageWindowKeepsItsColoursAndTheScreenItsOwn) {
  shell_.colours[1] = 0x70;
  shell_.colours[112] = 0x1F;  // a style file that touches even the window's numbers
  HeldScreen menu(shell_.windows, MenuScreen());
  shell_.windows.OpenScreen(*menu);
  std::vector<Cell> before = console_->Screen().Save(Rect{1, 1, 25, 80});
  ColourTable table_before = shell_.colours;
  // The lines are stored flush left; centring happens when they are shown.
  shell_.message_lines[0] = Fixed("abc", 45);
  shell_.message_lines[1] = Fixed(std::string(44, 'x'), 45);
  console_->ScriptKeys({key::kEnter});
  ShowMessage(shell_);
  // Nothing left in the script proves that the window waited for Enter and took it.
  EXPECT_EQ(console_->ScriptLeft(), 0u);
  EXPECT_EQ(shell_.colours, table_before);
  EXPECT_EQ(console_->Screen().Save(Rect{1, 1, 25, 80}), before);
  // The lines are blanked once shown, so an old message can't turn up in the next window.
  for (const std::string& line : shell_.message_lines) EXPECT_EQ(line, std::string(45, ' '));
}

TEST_F(Shell, MessageWindowShowsCentredLinesInItsOwnColours) {
  shell_.colours[112] = 0x1F;
  shell_.message_lines[0] = Fixed("abc", 45);
  shell_.message_lines[1] = Fixed(std::string(44, 'x'), 45);
  // No key: the window stays open when the script runs out.
  EXPECT_THROW(ShowMessage(shell_), ScriptExhausted);
  EXPECT_EQ(Row(11, 19, 45), Fixed(std::string(21, ' ') + "abc", 45));
  EXPECT_EQ(Row(12, 19, 45), " " + std::string(44, 'x'));
  // Entry 112 of the table now maps to 0x1F, yet the cell still shows 112: the window bypasses the
  // shell's colour table while it is open.
  EXPECT_EQ(Seen().At(11, 19).attr, 112);
  EXPECT_EQ(Seen().At(9, 15).attr, 116);
  EXPECT_EQ(Seen().At(15, 40).attr, 79);
}

TEST_F(Shell, ShowErrorWithoutPendingErrorShowsNothing) {
  std::vector<Cell> before = console_->Screen().Save(Rect{1, 1, 25, 80});
  // No key is scripted, so a dialog that opened here would throw instead of returning false.
  EXPECT_FALSE(ShowError(shell_, "Cannot Locate Selected File", CauseLine::kWritten));
  EXPECT_EQ(console_->Screen().Save(Rect{1, 1, 25, 80}), before);
}

TEST_F(Shell, HaltDialogShowsTheReportInItsList) {
  shell_.error.Set(DosError::kFileNotFound, "readme.txt");
  EXPECT_THROW(ShowError(shell_, "Cannot Locate Selected File", CauseLine::kWritten), ScriptExhausted);
  // An 11 x 64 window centred: rows 8-18, columns 9-72; the list from row 11, column 18.
  EXPECT_NE(Row(8, 9, 64).find(" System Status Window "), std::string::npos);
  // The 34 characters are centred in the 64-column window: (64 - 34) / 2 = 15 columns in from
  // column 9 gives column 24.
  EXPECT_EQ(Row(9, 24, 34), "Application Halted By STOP Command");
  EXPECT_EQ(Row(11, 18, 45), Fixed("Cause: Cannot Locate Selected File", 45));
  EXPECT_EQ(Row(12, 18, 45), Fixed("File : readme.txt", 45));
  EXPECT_EQ(Row(13, 18, 45), Fixed("Error: 2 - File not found", 45));
  EXPECT_EQ(Seen().At(11, 18).attr, 0x1F);  // identity colours
}

TEST_F(Shell, HaltDialogContinuesAndPutsEverythingBack) {
  // Each pass must leave the key queue empty, because the next one scripts its keys on the same
  // console.
  for (KeyCode answer : {key::kEnter, key::kEsc, AltLetter('o')}) {
    shell_.colours[1] = 0x70;
    const ColourTable table = shell_.colours;
    shell_.windows.RestoreLastKey(key::kF1);
    std::vector<Cell> before = console_->Screen().Save(Rect{1, 1, 25, 80});
    console_->ScriptKeys({KeyOfChar('a'), KeyOfChar('b')});  // typed ahead: not for the dialog
    // The pause parts the keys typed ahead from the answer. Without it the answer would count as
    // typed ahead too, and the dialog would have nothing to take.
    console_->ScriptPause();
    console_->ScriptKeys({answer});
    HaltDialog(shell_, "Cause: X\n\r");
    EXPECT_EQ(shell_.colours, table);
    EXPECT_EQ(shell_.windows.LastKey(), key::kF1);
    EXPECT_EQ(console_->Screen().Save(Rect{1, 1, 25, 80}), before);
    // The early keys come back in their old order and the answer is not among them. ASSERT stops
    // the test here if the queue is empty, before NextEvent tries to read from it.
    ASSERT_TRUE(console_->KeyWaiting());
    EXPECT_EQ(console_->NextEvent(), InputEvent(KeyEvent{KeyOfChar('a')}));
    EXPECT_EQ(console_->NextEvent(), InputEvent(KeyEvent{KeyOfChar('b')}));
    EXPECT_FALSE(console_->KeyWaiting());
  }
}

TEST_F(Shell, HaltDialogSystemShowsTheDiagnostics) {
  shell_.error.Set(DosError::kAccessDenied, "readme.txt");
  shell_.run_code = -4;     // Run Program could not start MXC.EXE
  console_->ScriptPause();  // the answers come once the dialog waits
  console_->ScriptKeys({AltLetter('s')});
  // Alt+S opens the diagnostics and uses up the script, so the exception comes while they are on
  // the screen.
  EXPECT_THROW(HaltDialog(shell_, "Cause: X"), ScriptExhausted);
  bool found = false, run_code = false;
  // Only the wording is checked, so the search takes in all 25 rows and the lines may move within
  // the window.
  for (int r = 1; r <= 25; ++r) {
    found = found || Row(r, 1, 80).find("Pending error: 5 - Access denied") != std::string::npos;
    run_code = run_code || Row(r, 1, 80).find("Last child   : run code -4") != std::string::npos;
  }
  EXPECT_TRUE(found);
  EXPECT_TRUE(run_code);
}

TEST_F(Shell, HaltDialogSystemReturnsToTheDialog) {
  console_->ScriptPause();
  // Enter closes the diagnostics alone, and Alt+O then answers the dialog below. If Enter closed
  // both, Alt+O would be left in the script.
  console_->ScriptKeys({AltLetter('s'), key::kEnter, AltLetter('o')});
  HaltDialog(shell_, "Cause: X");
  EXPECT_EQ(console_->ScriptLeft(), 0u);
}

TEST_F(Shell, HaltEndsTheProgramWithStatusZero) {
  console_->ScriptPause();
  console_->ScriptKeys({AltLetter('h')});
  // EXPECT_EXIT runs the call in a child process, so the test program outlives the exit and the
  // scripted key is used up only in the child.
  EXPECT_EXIT(HaltDialog(shell_, "Cause: X"), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

TEST(FatalError, EndsWithTheErrorNumberAndSaysWhy) {
  // The error number doubles as the exit status, and the message is matched against standard
  // error.
  EXPECT_EXIT(FatalError(8), ::testing::ExitedWithCode(8), "Run-time error 8: Insufficient memory");
}

}  // namespace
}  // namespace kv
