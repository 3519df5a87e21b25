// The purge utility's console: buffered output over a descriptor with the
// line break written before each line rather than after it.
#pragma once

#include <string>
#include <string_view>

namespace kv {

// Appends `text` as the console shows it: printable ASCII as it stands, any
// other byte as its code page 437 glyph in UTF-8, so that bytes from a file
// never reach the terminal as control characters.
void AppendShown(std::string& out, std::string_view text);

class DialogueConsole {
 public:
  explicit DialogueConsole(int fd) : fd_(fd) {}
  DialogueConsole(const DialogueConsole&) = delete;
  DialogueConsole& operator=(const DialogueConsole&) = delete;

  // A line: CR LF first when a line is open, then the text, which stays open.
  void WriteLine(std::string_view text);
  // A line on which the cursor waits for the answer.
  void WritePrompt(std::string_view text);
  // Before an answer is read: an open line other than the prompt is ended,
  // and everything written is sent. False when writing has failed.
  bool PrepareRead();
  // After an answer is read: the echo of Enter ended the prompt line.
  void AnswerRead() { line_open_ = prompt_ = false; }
  // At the end of the run: an open line is ended, everything is sent.
  bool Finish();
  // Sends what is buffered. False when writing has failed (now or before).
  bool Flush();

  // The errno of the first failing write, 0 while none has failed.
  int error() const { return error_; }

 private:
  void Put(std::string_view text);
  void PutLineBreak();

  int fd_;
  std::string buffer_;
  bool line_open_ = false;
  bool prompt_ = false;
  int error_ = 0;
};

}  // namespace kv
