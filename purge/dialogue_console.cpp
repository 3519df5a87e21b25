/*
 * Collects the dialogue in a buffer and sends it when it grows large or a flush is asked for. A
 * line stays open until the next line, a read or the end needs its break, which lets the cursor
 * rest behind a prompt. The first write error is kept, and later text is dropped.
 */
#include "purge/dialogue_console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/cp437.h"
#include "platform/base/utf8.h"
#include "platform/base/write_all.h"

namespace kv {

namespace {
constexpr std::string_view kLineBreak = "\r\n";
constexpr std::size_t kFlushAt = 16 * 1024;
}  // namespace

void AppendShown(std::string& out, std::string_view text) {
  while (!text.empty()) {
    std::size_t plain = 0;
    while (plain < text.size() && text[plain] >= 0x20 && text[plain] < 0x7F) ++plain;
    out.append(text.data(), plain);
    if (plain == text.size()) return;
    // The byte that stopped the plain run is converted alone, then the scan resumes after it.
    // Bytes from 0x80 stop the run whether char is signed or not.
    AppendUtf8(out, Cp437ToUnicode(static_cast<std::uint8_t>(text[plain])));
    text.remove_prefix(plain + 1);
  }
}

void DialogueConsole::Put(std::string_view text) {
  if (error_ != 0) return;
  AppendShown(buffer_, text);
  if (buffer_.size() >= kFlushAt) Flush();
}

void DialogueConsole::PutLineBreak() {
  if (error_ == 0) buffer_ += kLineBreak;
}

void DialogueConsole::WriteLine(std::string_view text) {
  if (line_open_) PutLineBreak();
  Put(text);
  line_open_ = true;
  prompt_ = false;
}

void DialogueConsole::WritePrompt(std::string_view text) {
  WriteLine(text);
  prompt_ = true;
}

bool DialogueConsole::PrepareRead() {
  if (line_open_ && !prompt_) {
    PutLineBreak();
    line_open_ = false;
  }
  return Flush();
}

bool DialogueConsole::Finish() {
  if (line_open_) PutLineBreak();
  line_open_ = prompt_ = false;
  return Flush();
}

bool DialogueConsole::Flush() {
  if (error_ == 0 && !buffer_.empty()) error_ = WriteAll(fd_, buffer_);
  // Emptied after a failure too, so unsent text is not tried again.
  buffer_.clear();
  return error_ == 0;
}

}  // namespace kv
