#include "platform/terminal/console.h"

#include <poll.h>
#include <signal.h>

#include <algorithm>

#include "platform/base/cp437.h"
#include "platform/input/input_decoder.h"
#include "platform/terminal/colour.h"
#include "platform/terminal/renderer.h"
#include "platform/terminal/terminal_device.h"

namespace kv {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kEscWait = std::chrono::milliseconds(25);
constexpr auto kFrameInterval = std::chrono::microseconds(16667);
constexpr auto kPollInterval = std::chrono::milliseconds(1);
constexpr int kCallsPerClockRead = 8;
// Terminals draw a large frame at once when it comes between these.
constexpr std::size_t kSynchronizedFrameBytes = 1024;
constexpr char kBeginSynchronized[] = "\x1b[?2026h";
constexpr char kEndSynchronized[] = "\x1b[?2026l";
// Cell size and text area in pixels, then primary device attributes, which every terminal
// answers: last. Nothing waits for the answers: the picture is drawn as half blocks until they
// report sixel and a cell size.
constexpr char kSizeQueries[] = "\x1b[16t\x1b[14t";
constexpr char kStartQueries[] = "\x1b[16t\x1b[14t\x1b[c";

int Remaining(Clock::time_point deadline, Clock::time_point now) {
  if (deadline <= now) return 0;
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1;
}

// A setting such as LINES: a whole number above 0, else 0.
int PositiveNumber(const char* text) {
  if (!text || !*text) return 0;
  long n = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9' || n > 10000) return 0;
    n = n * 10 + (*p - '0');
  }
  return n <= 10000 ? static_cast<int>(n) : 0;
}

}  // namespace

Console::Console(TerminalCaps caps, std::unique_ptr<TerminalDevice> device)
    : caps_(caps),
      device_(std::move(device)),
      decoder_(std::make_unique<InputDecoder>(true, caps.facts.keys)),
      renderer_(std::make_unique<Renderer>(caps.renderer)),
      screen_(25) {}

Console::~Console() = default;

std::unique_ptr<Console> Console::OpenTerminal(const Environment& env, std::string& error) {
  const char* term_name = env("TERM");
  std::optional<TerminalFacts> terminfo = ReadTerminfo(term_name ? term_name : "");
  TerminalCaps caps = DecideCaps(terminfo, env, TerminalAnswers{});
  if (!caps.addressable) {
    error =
        std::string("this terminal (TERM=") + (term_name ? term_name : "") + ") cannot address the cursor";
    return nullptr;
  }
  std::unique_ptr<TerminalDevice> device = TerminalDevice::Open(error);
  if (!device) return nullptr;
  std::unique_ptr<Console> console(new Console(caps, std::move(device)));
  console->terminfo_ = std::move(terminfo);
  console->env_ = env;
  console->charset_ = ChooseCharset(env, caps.facts);
  console->renderer_ = std::make_unique<Renderer>(caps.renderer, console->charset_);
  console->decoder_ = std::make_unique<InputDecoder>(console->charset_.Utf8(), caps.facts.keys);
  console->device_->SetAlternateScreen(caps.facts.alternate_screen);
  console->device_->Enter();
  console->device_->Write(kStartQueries);
  const int rows = PositiveNumber(env("LINES")), columns = PositiveNumber(env("COLUMNS"));
  if (rows > 0 && columns > 0) {
    console->fallback_rows_ = rows;
    console->fallback_columns_ = columns;
    console->fallback_from_environment_ = true;
  }
  console->ReadTerminalSize();
  // The start size as the terminal tells it (0 x 0 when it does not).
  int start_rows = 0, start_columns = 0;
  console->device_->Size(start_rows, start_columns);
  console->video_.SetStartSize(start_rows, start_columns);
  console->answers_.rows = console->term_rows_, console->answers_.columns = console->term_columns_;
  console->device_->PixelSize(console->answers_.device_width, console->answers_.device_height);
  console->answers_.device_rows = start_rows;
  console->answers_.device_columns = start_columns;
  console->Decide();
  return console;
}

std::unique_ptr<Console> Console::Headless(ColourMode mode) {
  TerminalCaps caps;
  caps.renderer.mode = mode;
  std::unique_ptr<Console> console(new Console(caps, nullptr));
  return console;
}

void Console::SetGraphicsMode(bool on) {
  video_.SetGraphics(on);
  if (!on) ClearPicture();
  dirty_ = true;
}

void Console::BlankScreen() {
  screen_.Fill(Rect{1, 1, screen_.Rows(), screen_.Columns()}, Cell{' ', video_.BlankAttribute()});
}

void Console::SetTextRows(int rows) {
  screen_.Resize(rows);
  dirty_ = true;
}

void Console::AskForScreenSize() {
  // The terminal is asked for the rows the screen needs and never fewer than
  // it had at start, once a frame (a screen that closes and the one below it
  // may switch twice); where it obeys, the size is read again when it says so.
  int rows = 0, columns = 0;
  if (video_.NextSizeRequest(screen_.Rows(), rows, columns)) device_->AskForSize(rows, columns);
}

void Console::ShowPicture(const Rect& cells, std::shared_ptr<const Picture> picture,
                          std::uint8_t background_attr) {
  picture_.Show(cells, std::move(picture), background_attr);
  dirty_ = true;
}

void Console::ClearPicture() {
  if (picture_.Shown()) renderer_->Invalidate();  // pixels of a picture are not cells: draw them over
  picture_.Clear();
  dirty_ = true;
}

void Console::SetMousePosition(int row, int column) {
  mouse_row_ = std::clamp(row, 1, screen_.Rows());
  mouse_column_ = std::clamp(column, 1, screen_.Columns());
  dirty_ = true;
}

void Console::Dispatch(const InputEvent& event) {
  if (const auto* key = std::get_if<KeyEvent>(&event); key && key->code == key::kCtrlL) {
    if (device_) RedrawAll();
    return;
  }
  if (const auto* mouse = std::get_if<MouseEvent>(&event)) {
    SetMousePosition(mouse->row, mouse->column);
    if (mouse->action != MouseAction::kMotion) queue_.push_back(event);
  } else if (const auto* da = std::get_if<DeviceAttributesEvent>(&event)) {
    answers_.sixel = da->sixel;
    Decide();
  } else if (const auto* cell = std::get_if<CellSizeEvent>(&event)) {
    answers_.cell_width = cell->width, answers_.cell_height = cell->height;
    Decide();
  } else if (const auto* window = std::get_if<WindowPixelsEvent>(&event)) {
    answers_.window_width = window->width, answers_.window_height = window->height;
    answers_.rows = term_rows_, answers_.columns = term_columns_;
    Decide();
  } else {
    queue_.push_back(event);
  }
}

void Console::Decide() {
  if (!device_) return;
  const TerminalCaps before = caps_;
  caps_ = DecideCaps(terminfo_, env_, answers_);
  if (caps_.cell_width != before.cell_width || caps_.cell_height != before.cell_height) picture_.Forget();
  if (caps_.sixel != before.sixel) picture_.Redraw();
  dirty_ = true;
}

PictureLayer::Look Console::PictureLook() const {
  const Rect& area = picture_.Area();
  return PictureLayer::Look{
      .cell_width = caps_.cell_width > 0 ? caps_.cell_width : 8,
      .cell_height = caps_.cell_height > 0 ? caps_.cell_height : 16,
      .mode = caps_.renderer.mode,
      .utf8 = charset_.Utf8(),
      .sixel = caps_.sixel && caps_.cell_width > 0 && area.row + area.rows - 1 < term_rows_,
  };
}

int Console::WaitMilliseconds() const {
  Clock::time_point now = Clock::now();
  int wait = -1;
  if (decoder_->HasPending()) wait = Remaining(last_input_ + kEscWait, now);
  return wait;
}

void Console::Pump(int timeout_ms) {
  if (!device_) return;
  pollfd fds[2] = {{device_->InputFd(), POLLIN, 0}, {device_->WakeFd(), POLLIN, 0}};
  ::poll(fds, 2, timeout_ms);
  std::string bytes = device_->ReadAvailable();
  if (device_->HungUp()) {
    // The terminal has gone: end as on a hang-up.
    ::raise(SIGHUP);
  }
  const bool resized = device_->TakeResize();
  const bool redraw = device_->TakeRedraw();  // both flags are taken
  if (resized || redraw) RedrawAll();
  Clock::time_point now = Clock::now();
  std::vector<InputEvent> events;
  if (!bytes.empty()) {
    last_input_ = now;
    decoder_->Feed(bytes, events);
  }
  if (decoder_->HasPending() && now - last_input_ >= kEscWait) decoder_->Expire(events);
  for (const InputEvent& e : events) Dispatch(e);
}

bool Console::TakeScripted() {
  const std::optional<InputEvent> e = script_.TakeTypedAhead();
  if (e) Dispatch(*e);
  return e.has_value();
}

bool Console::KeyWaiting() {
  if (!device_) {
    while (queue_.empty() && TakeScripted()) {
    }
    return !queue_.empty();
  }
  if (!queue_.empty()) return true;
  // Long loops ask after every line: the terminal is looked at once a
  // millisecond, and the clock read only every few calls.
  if (++calls_since_clock_ < kCallsPerClockRead && !decoder_->HasPending()) return false;
  calls_since_clock_ = 0;
  Clock::time_point now = Clock::now();
  if (now - last_poll_ < kPollInterval && !decoder_->HasPending()) return false;
  last_poll_ = now;
  Pump(0);
  return !queue_.empty();
}

void Console::QueueKey(KeyCode key) { queue_.push_back(KeyEvent{key}); }

InputEvent Console::NextEvent() {
  for (;;) {
    if (!queue_.empty()) {
      InputEvent e = queue_.front();
      queue_.pop_front();
      return e;
    }
    if (!device_) {
      if (script_.Empty()) {
        exhausted_screen_ = screen_;
        throw ScriptExhausted();
      }
      PresentNow();
      if (!TakeScripted()) script_.Wait();  // the pause: the program now waits
      continue;
    }
    PresentNow();
    Pump(WaitMilliseconds());
  }
}

std::deque<InputEvent> Console::TakeWaiting() {
  if (!device_) {
    while (TakeScripted()) {
    }
  }
  KeyWaiting();
  std::deque<InputEvent> out;
  out.swap(queue_);
  return out;
}

void Console::PutBack(std::deque<InputEvent> events) {
  for (auto it = events.rbegin(); it != events.rend(); ++it) queue_.push_front(*it);
}

bool Console::TooSmall() const { return term_rows_ < screen_.Rows() || term_columns_ < screen_.Columns(); }

void Console::Compose(Frame& f) const {
  const ColourMode mode = caps_.renderer.mode;
  if (TooSmall()) {
    f.rows = std::max(1, term_rows_);
    f.columns = std::max(1, term_columns_);
    f.cells.assign(static_cast<std::size_t>(f.rows * f.columns), Canonical(OutCell{}));
    const std::string lines[3] = {"Please make this window larger:",
                                  "it needs " + std::to_string(screen_.Columns()) + " columns and " +
                                      std::to_string(screen_.Rows()) + " rows.",
                                  size_assumed_ ? "(The terminal tells no size: 80 x 24 is assumed.)" : ""};
    for (int i = 0; i < 3; ++i) {
      int row = std::clamp(f.rows / 2 + i, 1, f.rows);
      int len = std::min(static_cast<int>(lines[i].size()), f.columns);
      int col = (f.columns - len) / 2 + 1;
      for (int k = 0; k < len; ++k)
        f.At(row, col + k) = OutCell{static_cast<char32_t>(lines[i][static_cast<std::size_t>(k)]), Pen{}};
    }
    return;
  }
  f.rows = screen_.Rows();
  f.columns = screen_.Columns();
  f.cells.resize(static_cast<std::size_t>(f.rows * f.columns));
  // Half blocks show at once; a terminal that answers sixel later gets the picture drawn over them.
  const bool picture_shown = video_.Graphics() && picture_.Shown() && mode != ColourMode::kMonochrome;
  const PictureLayer::Look look = PictureLook();
  for (int r = 1; r <= f.rows; ++r) {
    for (int c = 1; c <= f.columns; ++c) {
      Cell cell = screen_.At(r, c);
      std::uint8_t attr = cell.attr;
      if (picture_shown && picture_.Area().Contains(r, c)) {
        f.At(r, c) =
            picture_.CellAt(r, c, video_.PointerShown() && r == mouse_row_ && c == mouse_column_, look);
        continue;
      }
      if (!video_.BrightBackgrounds()) attr &= 0x7F;  // blinking is not shown
      if (video_.PointerShown() && r == mouse_row_ && c == mouse_column_) attr ^= 0x77;
      char32_t ch = Cp437ToUnicode(cell.ch);
      if (mode == ColourMode::kMonochrome && InvisibleInMonochrome(attr)) ch = U' ';
      Pen pen = PenForAttribute(attr, mode);
      charset_.Fit(ch, pen);
      f.At(r, c) = Canonical(OutCell{ch, pen});
    }
  }
}

void Console::Present() {
  if (Clock::now() - last_frame_ < kFrameInterval) return;
  PresentNow();
}

void Console::PresentNow() {
  last_frame_ = Clock::now();
  ++frames_;
  if (!device_) return;
  AskForScreenSize();
  // Nothing changed since the last frame: an idle screen writes nothing.
  if (!dirty_ && screen_.Version() == presented_version_) return;
  dirty_ = false;
  presented_version_ = screen_.Version();
  const PictureLayer::Look look = PictureLook();
  if (video_.Graphics() && !look.sixel) picture_.Prepare(look);
  Frame frame;
  Compose(frame);
  std::string out;
  renderer_->Render(frame, term_columns_, out, term_rows_);
  if (video_.Graphics() && picture_.Shown() && look.sixel && !TooSmall() &&
      picture_.DrawSixel(out, video_.PointerShown() ? mouse_row_ : 0, mouse_column_, look))
    renderer_->ForgetCursor();
  if (out.empty()) return;
  if (out.size() >= kSynchronizedFrameBytes) out = kBeginSynchronized + out + kEndSynchronized;
  device_->Write(out);
}

void Console::HandOver() {
  if (!device_) return;
  device_->Leave();
  device_->Write("\x1b[H\x1b[2J");
}

void Console::TakeBack() {
  if (!device_) return;
  device_->Enter();
  decoder_ = std::make_unique<InputDecoder>(charset_.Utf8(), caps_.facts.keys);
  RedrawAll();
}

void Console::ReadTerminalSize() {
  device_->Size(term_rows_, term_columns_);
  const bool unknown = term_rows_ <= 0 || term_columns_ <= 0;
  if (unknown) term_rows_ = fallback_rows_, term_columns_ = fallback_columns_;
  size_assumed_ = unknown && !fallback_from_environment_;
}

void Console::HoldPlainScreen(std::string_view line) {
  plain_lines_.emplace_back(line);
  if (!device_) {
    // Headless: the next scripted event is the key.
    script_.TakeAnyKey();
    return;
  }
  device_->EnterPlain();
  device_->DiscardInput();  // keys typed at the child must not hide the line at once
  // A full line of blanks wraps to a fresh line unless the cursor stood at the
  // start of one; either way the line starts at column 1 under the child's output.
  auto show = [&] {
    int rows = 0, columns = 0;
    device_->Size(rows, columns);
    if (columns <= 0) columns = fallback_columns_;
    device_->Write(std::string(static_cast<std::size_t>(columns), ' ') + "\r\x1b[K" + std::string(line));
  };
  show();
  for (;;) {
    pollfd fds[2] = {{device_->InputFd(), POLLIN, 0}, {device_->WakeFd(), POLLIN, 0}};
    ::poll(fds, 2, -1);
    const std::string bytes = device_->ReadAvailable();
    if (device_->HungUp()) ::raise(SIGHUP);
    if (device_->TakeRedraw()) show();  // back from a stop: the user's shell has written meanwhile
    if (!bytes.empty()) break;
  }
  device_->Write("\r\n");
}

void Console::RedrawAll() {
  int rows = 0, columns = 0;
  device_->Size(rows, columns);
  ReadTerminalSize();
  // The text area's pixels are asked again: until the answer, the old one would
  // give cells of the wrong size.
  answers_.window_width = answers_.window_height = 0;
  answers_.rows = term_rows_, answers_.columns = term_columns_;
  answers_.device_rows = rows, answers_.device_columns = columns;
  device_->PixelSize(answers_.device_width, answers_.device_height);
  device_->Write(kSizeQueries);
  Decide();
  renderer_->Invalidate();
  picture_.Redraw();
  dirty_ = true;
}

}  // namespace kv
