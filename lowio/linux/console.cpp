#include "lowio/linux/console.h"

// Function forms only: the curses macros (clear, move, refresh, ...) would
// rewrite member names of this file.
#define NCURSES_NOMACROS 1
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "lowio/hw/platform.h"
#include "lowio/linux/console_keys.h"
#include "lowio/linux/console_teletype.h"
#include "lowio/linux/cp437.h"

namespace lowio::host {

namespace {

constexpr int kEscDelayMs = 50;
// Keys waiting for the door. When this many wait, the console reads no
// more until the door has taken some: the rest stay in the terminal's own
// input queue (a long paste holds its writer there), and none is lost.
constexpr std::size_t kTypeAhead = 4096;
constexpr std::size_t kMaxDrain = 256;        // keys taken from ncurses per drain
constexpr std::size_t kLogLimit = 64 * 1024;  // local console text kept for stderr
constexpr std::uint32_t kAllRows = (1u << kScreenRows) - 1;
constexpr auto kLineInputWait = std::chrono::seconds(1);

// A stream on a duplicate of fd, so that closing it leaves fd open. The
// duplicate is the door's own and no child's (the sysop's shell gets the
// terminal as its standard input and output).
FILE* openStream(int fd, const char* mode) {
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return nullptr;
  FILE* stream = fdopen(copy, mode);
  if (stream == nullptr) close(copy);
  return stream;
}

// The sysop's terminal speaks the encoding of the sysop's locale: the
// console takes LC_CTYPE from the environment (only LC_CTYPE changes) and
// draws the glyphs that locale can show; the others get ASCII stand-ins.
// A locale that is not installed leaves "C": plain ASCII.
TerminalGlyphs sysopLocaleGlyphs() {
  std::setlocale(LC_CTYPE, "");
  return TerminalGlyphs::forCurrentLocale();
}

attr_t cursesAttributes(const CellStyle& style) {
  attr_t a = A_NORMAL;
  if (style.bold) a |= A_BOLD;
  if (style.blink) a |= A_BLINK;
  if (style.reverse) a |= A_REVERSE;
  return a;
}

}  // namespace

struct Console::Terminal {
  SCREEN* screen = nullptr;
  FILE* in = nullptr;
  FILE* out = nullptr;

  ~Terminal() {
    if (screen != nullptr) delscreen(screen);
    if (in != nullptr) std::fclose(in);
    if (out != nullptr) std::fclose(out);
  }
};

Console::Console(EventLoop& loop, hw::VideoMemory& video, bool headless)
    : Console(loop, video, ConsoleOptions{.headless = headless}) {}

Console::Console(EventLoop& loop, hw::VideoMemory& video, const ConsoleOptions& options)
    : loop_(loop),
      video_(video),
      self_(std::make_shared<Console*>(this)),
      glyphs_(sysopLocaleGlyphs()),
      inputFd_(options.inputFd),
      outputFd_(options.outputFd) {
  startTerminal(options);
  loop_.add(this);
  loop_.addBeforeWait([self = self_] {
    if (*self != nullptr) (*self)->repaint();
  });
  loop_.onSignal(SIGWINCH, [self = self_] {
    if (*self != nullptr) (*self)->resizePending_ = true;
  });
  if (options.exitHooks != nullptr && terminalMode()) registerCleanup(*options.exitHooks);
}

Console::~Console() {
  restore();
  if (!stderrAtLineStart_) std::fputc('\n', stderr);
  *self_ = nullptr;
  loop_.remove(this);
  if (cleanupHooks_ != nullptr) cleanupHooks_->removeCleanup(hw::ExitHooks::Cleanup::to<&Console::restore>(*this));
  term_.reset();
}

void Console::startTerminal(const ConsoleOptions& options) {
  if (options.headless || !isatty(inputFd_) || !isatty(outputFd_)) return;
  auto term = std::make_unique<Terminal>();
  term->in = openStream(inputFd_, "r");
  term->out = openStream(outputFd_, "w");
  if (term->in == nullptr || term->out == nullptr) return;
  term->screen = newterm(options.terminalType, term->out, term->in);
  if (term->screen == nullptr) {
    const char* name = options.terminalType ? options.terminalType : std::getenv("TERM");
    writeStderr(std::string("The local screen is off: terminal type \"") + (name ? name : "") + "\" is not known.\n");
    return;
  }
  set_term(term->screen);
  term_ = std::move(term);
  setUpInput();
  setUpColours();
  view_ = viewFor(LINES, COLS);
}

void Console::setUpInput() {
  // cbreak, not raw: the terminal's interrupt key still ends the door
  // through the loop's SIGINT handling.
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  meta(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  set_escdelay(kEscDelayMs);
  // Sequences the terminfo entry lacks; one it maps already (or that would
  // clash with one of its keys) stays as terminfo says.
  for (const ExtraKeySequence& extra : extraKeySequences()) {
    const std::string seq(extra.sequence);
    if (key_defined(seq.c_str()) == 0) define_key(seq.c_str(), extra.keyCode);
  }
}

void Console::setUpColours() {
  if (!has_colors() || start_color() == ERR) return;
  // Pair 0 is the PC's light grey on black, whatever the terminal's own
  // default colours are.
  assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  if (COLORS >= 16 && COLOR_PAIRS >= pairCount(ColourDepth::Sixteen)) {
    depth_ = ColourDepth::Sixteen;
  } else if (COLORS >= 8 && COLOR_PAIRS >= pairCount(ColourDepth::Eight)) {
    depth_ = ColourDepth::Eight;
  } else {
    return;
  }
  for (short p = 1; p < pairCount(depth_); ++p) {
    const PairColours c = pairColours(p, depth_);
    init_pair(p, c.foreground, c.background);
  }
}

void Console::registerCleanup(hw::ExitHooks& hooks) {
  if (cleanupHooks_ != nullptr) cleanupHooks_->removeCleanup(hw::ExitHooks::Cleanup::to<&Console::restore>(*this));
  cleanupHooks_ = &hooks;
  hooks.registerCleanup(hw::ExitHooks::Cleanup::to<&Console::restore>(*this));
}

// ---- drawing --------------------------------------------------------------

void Console::repaint() {
  if (!ownsTerminal()) return;
  if (resizePending_) resize();
  std::uint32_t dirty = video_.takeDirtyRows();
  const bool cursorMoved = video_.takeCursorMoved();
  if (redrawAll_) {
    dirty = kAllRows;
    shown_.knownRows = 0;
  }
  if (dirty == 0 && !cursorMoved) return;
  drawRuns(diffScreen(shown_, video_.segment(video_.displayedSegment()), dirty, view_));
  if (redrawAll_) drawNotice();
  redrawAll_ = false;
  placeCursor();
  wnoutrefresh(stdscr);
  doupdate();
}

void Console::resize() {
  resizePending_ = false;
  winsize ws{};
  if (ioctl(outputFd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) resizeterm(ws.ws_row, ws.ws_col);
  view_ = viewFor(LINES, COLS);
  werase(stdscr);
  clearok(curscr, TRUE);
  redrawAll_ = true;
  cursorShown_ = -1;
}

void Console::drawRuns(const std::vector<DrawRun>& runs) {
  std::vector<cchar_t> cells;
  for (const DrawRun& run : runs) {
    const CellStyle style = styleFor(run.attr, depth_);
    const attr_t attrs = cursesAttributes(style);
    cells.assign(run.bytes.size(), cchar_t{});
    for (std::size_t i = 0; i < run.bytes.size(); ++i) {
      const auto byte = static_cast<std::uint8_t>(run.bytes[i]);
      const wchar_t glyph[2] = {glyphs_.wide(byte), L'\0'};
      setcchar(&cells[i], glyph, attrs, style.pair, nullptr);
    }
    // Copies the cells without moving the cursor, so the bottom-right
    // corner can be written without scrolling.
    mvwadd_wchnstr(stdscr, run.row, run.col, cells.data(), static_cast<int>(cells.size()));
  }
}

void Console::setFooter(std::string text) {
  footer_ = std::move(text);
  redrawAll_ = true;
}

void Console::drawNotice() {
  if (!view_.tooSmall && !footer_.empty() && LINES > kScreenRows) {
    wattr_set(stdscr, A_REVERSE, 0, nullptr);
    mvwaddnstr(stdscr, kScreenRows, 0, footer_.c_str(), COLS < kScreenColumns ? COLS : kScreenColumns);
    wattr_set(stdscr, A_NORMAL, 0, nullptr);
    wclrtoeol(stdscr);
  }
  if (!view_.tooSmall) return;
  const std::string notice = sizeNotice(LINES, COLS);
  wattr_set(stdscr, A_REVERSE, 0, nullptr);
  mvwaddnstr(stdscr, LINES - 1, 0, notice.c_str(), COLS);
  wattr_set(stdscr, A_NORMAL, 0, nullptr);
  wclrtoeol(stdscr);
}

void Console::placeCursor() {
  const hw::VideoMemory::Cursor c = video_.cursor();
  const bool visible =
      c.visible && c.page == 0 && c.row >= 0 && c.row < view_.rows && c.col >= 0 && c.col < view_.columns;
  if (visible) wmove(stdscr, c.row, c.col);
  const int want = visible ? 1 : 0;
  if (want != cursorShown_) {
    curs_set(want);
    cursorShown_ = want;
  }
}

// ---- keyboard -------------------------------------------------------------

// Takes every key ncurses has for us and queues their PC forms; true when
// anything was read.
bool Console::drainInput() {
  std::vector<CursesKey> batch;
  wint_t wc = 0;
  int rc = 0;
  bool readSomething = false;
  const std::size_t room = kTypeAhead > keys_.size() ? kTypeAhead - keys_.size() : 0;
  const std::size_t limit = std::min(kMaxDrain, room);
  while (batch.size() < limit && (rc = wget_wch(stdscr, &wc)) != ERR) {
    readSomething = true;
    if (rc == KEY_CODE_YES && wc == KEY_RESIZE) {
      resizePending_ = true;
      continue;
    }
    batch.push_back(CursesKey{rc == KEY_CODE_YES, static_cast<int>(wc)});
  }
  for (std::string& key : decodeKeys(batch)) keys_.push_back(std::move(key));
  return readSomething;
}

// True when the input fd reports readable but holds no byte: end of file,
// the sysop's terminal is gone.
bool Console::inputAtEnd() const {
  pollfd p{inputFd_, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
  int waiting = 0;
  return ioctl(inputFd_, FIONREAD, &waiting) == 0 && waiting == 0;
}

std::string Console::readKey() {
  if (keys_.empty() && ownsTerminal() && !inputGone_) drainInput();
  if (keys_.empty()) return "";
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

// A full queue is not watched: the keys wait in the terminal until the
// door takes some, and the loop does not wake for them meanwhile.
int Console::pollFd() const { return ownsTerminal() && !inputGone_ && keys_.size() < kTypeAhead ? inputFd_ : -1; }

short Console::pollEvents() const { return POLLIN; }

void Console::dispatch(short revents, std::chrono::nanoseconds) {
  if (!ownsTerminal() || inputGone_ || keys_.size() >= kTypeAhead) return;
  const bool readSomething = drainInput();
  // Stop watching a terminal that hung up, or the wait would return at
  // once forever.
  if ((revents & (POLLHUP | POLLERR | POLLNVAL)) || (!readSomething && inputAtEnd())) inputGone_ = true;
}

// ---- local console --------------------------------------------------------

void Console::clear() {
  if (terminalMode()) teletypeClear(video_);
}

void Console::write(std::string_view text, int colour) {
  if (!terminalMode()) {
    std::string plain;
    plainTextAppend(plain, text, glyphs_);
    writeStderr(plain);
    return;
  }
  if (colour >= 0 && colour <= 0xFF) echoAttr_ = static_cast<std::uint8_t>(colour);
  if (log_.size() > kLogLimit) log_.erase(0, log_.size() / 2);
  plainTextAppend(log_, text, glyphs_);
  if (teletypeWrite(video_, text, echoAttr_) > 0) beep();
}

void Console::report(std::string_view line) {
  if (terminalMode()) {
    if (log_.size() > kLogLimit) log_.erase(0, log_.size() / 2);
    if (!log_.empty() && log_.back() != '\n') log_ += '\n';
    log_.append(line).push_back('\n');
    return;
  }
  if (!stderrAtLineStart_) writeStderr("\n");
  writeStderr(std::string(line) + "\n");
}

void Console::echo(std::string_view text) {
  if (teletypeWrite(video_, text, echoAttr_) > 0) beep();
}

std::string Console::readLine(std::size_t maxLength) {
  if (!terminalMode()) {
    // There is no answer to echo; end the prompt's line.
    if (!stderrAtLineStart_) writeStderr("\n");
    return "";
  }
  std::string line;
  for (;;) {
    const std::string key = readKey();
    if (key.empty()) {
      if (inputGone_ || !terminalMode()) break;
      hw::platform().wait->waitFor(kLineInputWait);
    } else if (key == "\r") {
      break;
    } else if (key == "\b" || key == "\x1b") {
      // Backspace rubs out one character, ESC the whole line.
      const std::size_t n = key == "\b" ? std::min<std::size_t>(1, line.size()) : line.size();
      for (std::size_t i = 0; i < n; ++i) echo("\b \b");
      line.resize(line.size() - n);
    } else if (key.size() == 1 && static_cast<std::uint8_t>(key[0]) >= 0x20) {
      if (line.size() >= maxLength) {
        beep();
        continue;
      }
      line += key;
      echo(key);
    }
  }
  if (terminalMode()) {
    echo("\r\n");
    plainTextAppend(log_, line + "\n", glyphs_);
  }
  return line;
}

void Console::bell(Kind) {
  if (ownsTerminal()) beep();
}

// ---- giving the terminal back --------------------------------------------

void Console::suspend() {
  if (!terminalMode() || suspended_) return;
  suspended_ = true;
  endwin();
  std::fflush(term_->out);
}

void Console::resume() {
  if (!terminalMode() || !suspended_) return;
  suspended_ = false;
  resizePending_ = true;  // the terminal may have changed size meanwhile
  repaint();              // the first update after endwin re-enters full-screen mode
}

void Console::restore() {
  if (restored_) return;
  if (term_ != nullptr) repaint();  // the last screen (the goodbye) is drawn before leaving
  restored_ = true;
  if (term_ != nullptr) {
    endwin();
    std::fflush(term_->out);
  }
  flushLog();
}

void Console::flushLog() {
  if (log_.empty()) return;
  if (log_.back() != '\n') log_ += '\n';
  writeStderr(log_);
  log_.clear();
}

void Console::writeStderr(std::string_view text) {
  if (text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  stderrAtLineStart_ = text.back() == '\n';
}

}  // namespace lowio::host
