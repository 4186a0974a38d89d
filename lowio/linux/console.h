// The sysop's console: the local screen, the local keyboard, the local
// console's teletype output and line input, and the speaker.
//
// Terminal mode (the sysop's terminal is on stdin and stdout, and the
// caller is not): the console runs ncursesw on that terminal. The door
// writes its screen into VideoMemory; before every wait of the event loop
// the console's repaint() draws the rows that changed since the last pass
// (never once per character), with PC colours, CP437 glyphs in the
// encoding of the sysop's locale (ASCII stand-ins for those it lacks; never
// a control byte, see TerminalGlyphs) and the hardware cursor. The terminal's input fd is an event source of the loop:
// when it is readable the console reads everything waiting (without
// waiting itself, apart from ncurses' 50 ms ESC delay) and queues the keys
// as PC key strings for readKey(). SIGWINCH and a smaller terminal are
// handled by drawing everything again.
//
// Headless mode (no terminal, or the caller's line is stdin/stdout): no
// ncurses and no reading of stdin, so the caller's bytes are never taken as
// sysop keys; nothing is drawn, readKey() is always "", teletype output
// goes to stderr as plain text and readLine() answers "" at once.
//
// Giving the terminal back: restore() leaves curses mode (endwin) and then
// prints on stderr every text the local console wrote and every line
// reported to it, so start-up errors and the door's notes stay readable. It runs at most once; the destructor calls it,
// and so does the exit cleanup registered with ExitHooks, which covers exit(), errors and the terminating signals.
// After it the console behaves as in headless mode.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "lowio/hw/keyboard.h"
#include "lowio/hw/machine.h"
#include "lowio/hw/video_memory.h"
#include "lowio/linux/console_render.h"
#include "lowio/linux/cp437.h"
#include "lowio/linux/event_loop.h"

namespace lowio::host {

struct ConsoleOptions {
  // The terminal on stdin/stdout is not the sysop's (it may be the
  // caller's): stay headless.
  bool headless = false;
  int inputFd = 0;   // the sysop's keyboard
  int outputFd = 1;  // the sysop's screen
  // Terminfo name of the terminal; nullptr takes $TERM.
  const char* terminalType = nullptr;
  // When set, the console registers its restore there.
  hw::ExitHooks* exitHooks = nullptr;
};

class Console : public hw::Keyboard, public hw::LocalConsole, public hw::Speaker, public EventSource {
 public:
  // Adds itself to the loop (input fd, repaint before each wait, SIGWINCH).
  Console(EventLoop& loop, hw::VideoMemory& video, const ConsoleOptions& options);
  Console(EventLoop& loop, hw::VideoMemory& video, bool headless);
  ~Console() override;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // True while ncurses owns the sysop's terminal.
  bool terminalMode() const { return term_ != nullptr && !restored_; }

  // Draws what changed in VideoMemory; runs before every wait of the loop.
  void repaint();
  // Gives the terminal back and prints the local console's text on stderr.
  void restore();
  // Hands the terminal to a child program (the sysop's shell) and takes it
  // back, drawing everything again. In between nothing is drawn or read.
  void suspend();
  void resume();
  // A line of help shown under the 80x25 screen when the terminal has a
  // row to spare (the attached console's keys).
  void setFooter(std::string text);
  // Registers restore() as an exit cleanup (also done by the constructor
  // when ConsoleOptions::exitHooks is set); the destructor takes it back,
  // so the hooks must outlive the console.
  void registerCleanup(hw::ExitHooks& hooks);

  // hw::Keyboard
  std::string readKey() override;

  // hw::LocalConsole
  void clear() override;
  void write(std::string_view text, int colour) override;
  std::string readLine(std::size_t maxLength) override;
  void report(std::string_view line) override;

  // hw::Speaker
  void bell(Kind kind) override;

  // EventSource
  int pollFd() const override;
  short pollEvents() const override;
  void dispatch(short revents, std::chrono::nanoseconds now) override;

 private:
  bool ownsTerminal() const { return terminalMode() && !suspended_; }
  void startTerminal(const ConsoleOptions& options);
  void setUpInput();
  void setUpColours();
  bool drainInput();
  bool inputAtEnd() const;
  void resize();
  void drawRuns(const std::vector<DrawRun>& runs);
  void drawNotice();
  void placeCursor();
  void echo(std::string_view text);
  void writeStderr(std::string_view text);
  void flushLog();

  EventLoop& loop_;
  hw::VideoMemory& video_;
  std::shared_ptr<Console*> self_;         // lets the loop's callbacks outlive us safely
  TerminalGlyphs glyphs_;                  // how the sysop's terminal shows each cell byte
  struct Terminal;                         // the ncurses SCREEN and its two streams
  std::unique_ptr<Terminal> term_;         // null when headless
  hw::ExitHooks* cleanupHooks_ = nullptr;  // where restore() is registered
  int inputFd_ = -1;
  int outputFd_ = -1;
  bool restored_ = false;
  bool suspended_ = false;
  bool inputGone_ = false;
  bool resizePending_ = false;
  bool redrawAll_ = true;
  ColourDepth depth_ = ColourDepth::None;
  View view_;
  ShownScreen shown_;
  int cursorShown_ = -1;  // last curs_set value, -1 = unknown
  std::deque<std::string> keys_;
  std::string footer_;
  std::uint8_t echoAttr_ = 0x07;
  std::string log_;                // the local console's text, kept for stderr
  bool stderrAtLineStart_ = true;  // headless: the last byte on stderr was "\n"
};

}  // namespace lowio::host
