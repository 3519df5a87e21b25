// Ctrl+C while a batch file runs, and the keys the interpreter asks for
// (PAUSE, MORE, "Terminate batch job (Y/N)?").
#pragma once

namespace kv {

// SIGINT from now on only notes a break (reads and waits are interrupted).
void InstallBreakHandler();

// Whether Ctrl+C was pressed since the last call; clears it.
bool TakeBreak();
// Notes a break (a program the batch ran was ended by Ctrl+C).
void NoteBreak();

// One key from the terminal (/dev/tty) without waiting for Enter, or, when
// `standard_input`, from standard input (a key on a terminal, else a byte).
// Answers -1 at the end of the input, when there is no terminal, or when
// Ctrl+C interrupted the wait.
int ReadKey(bool standard_input);

}  // namespace kv
