// The real terminal: raw mode on its alternate screen with the cursor hidden
// and mouse reporting on, given back exactly as it was found on every way out
// (a normal end, exit(), SIGTERM, SIGHUP, SIGINT, SIGQUIT, a fatal signal),
// around a child program and for a stop (SIGTSTP), then taken back.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/base/environment.h"

namespace kv {

// Whether standard input and output are both a terminal.
bool HasTerminal();
// Why there is none, in one line: over ssh (sshd's variables set) with the
// way to get one.
std::string NoTerminalReason(const Environment& env);

// Gives the terminal back at once, as found (safe at any time; does nothing
// when the terminal is not taken).
void GiveTerminalBack();

class TerminalDevice {
 public:
  // Takes the terminal on standard input and output. Answers null, with a
  // one-line reason in `error`, when either is not a terminal.
  static std::unique_ptr<TerminalDevice> Open(std::string& error);
  // The same on other descriptors of a terminal (a pseudo-terminal in tests).
  // One device at a time: its end gives the terminal back and releases the
  // signal handlers and the process-wide state they reach, so it opens again.
  static std::unique_ptr<TerminalDevice> OpenOn(int in_fd, int out_fd, std::string& error);
  ~TerminalDevice();
  TerminalDevice(const TerminalDevice&) = delete;
  TerminalDevice& operator=(const TerminalDevice&) = delete;

  // Raw mode, alternate screen, hidden cursor, mouse reporting; every mode a
  // child may have left is put back first.
  void Enter();
  // Raw keys on the main screen as a child left it, its modes put back, the
  // cursor shown where it was.
  void EnterPlain();
  // The terminal as it was found: cooked mode, main screen, cursor shown, mouse off.
  void Leave();

  // Writes all of `bytes` in as few writes as the terminal takes.
  void Write(std::string_view bytes);
  // Writes queries that end with the primary device attributes (ESC [ c),
  // which every terminal answers. Until that answer has been read, giving the
  // terminal back first reads and drops what it sends, up to that answer (at
  // most a second), so no answer reaches the user's command line.
  void WriteQueries(std::string_view queries);
  // Rows and columns of the terminal window (0, 0 when unknown).
  void Size(int& rows, int& columns) const;
  // The window's text area in pixels as the device knows it (0, 0 when it does not).
  void PixelSize(int& width, int& height) const;
  // Whether the terminal has an alternate screen; where it has none, giving
  // it back leaves the cursor on a fresh line below the last frame.
  void SetAlternateScreen(bool available);
  // Asks the terminal to make its window `rows` by `columns` (xterm's window
  // operation; terminals that do not allow it ignore it). Whenever the size
  // asked for is not the one the terminal had when taken, every way of giving
  // it back asks for that size again, and taking it again asks for this one.
  void AskForSize(int rows, int columns);

  int InputFd() const { return in_fd_; }
  // Becomes readable when a signal wants attention (resize, continue after a stop).
  int WakeFd() const;
  // Drops what was typed and not yet read.
  void DiscardInput();
  // Reads what the terminal has sent, without blocking.
  std::string ReadAvailable();
  // True once after the window size changed.
  bool TakeResize();
  // Serves a pending stop (the terminal handed back, the job stopped, the
  // terminal taken again once continued) and a continue after a stop from
  // elsewhere; true when the terminal then needs drawing anew.
  bool TakeRedraw();
  // True once the terminal has gone (end of input, hang-up).
  bool HungUp() const { return hung_up_; }

 private:
  TerminalDevice(int in_fd, int out_fd);

  int in_fd_;
  int out_fd_;
  bool hung_up_ = false;
  int start_rows_ = 0, start_columns_ = 0;  // the size when taken (0: unknown)
};

}  // namespace kv
