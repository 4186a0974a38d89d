// The console on a real pseudo-terminal: ncurses with real terminfo
// entries, the key path through the event loop, line input, restore.
#include "lowio/linux/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "lowio/hw/fake/fake_platform.h"
#include "lowio/hw/platform.h"
#include "lowio/linux/clock.h"
#include "tests/support/scratch_dir.h"

namespace lowio::host {
namespace {

using namespace std::chrono_literals;
constexpr std::uint16_t kSeg = hw::VideoMemory::kColourSegment;

std::string ext(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }

// A pseudo-terminal of 80x25: the test types into the master side and
// reads what the console drew from it; the console runs on the slave.
struct Pty {
  Pty() {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    if (master >= 0) close(master);
    close(slave);
  }
  void type(std::string_view bytes) const {
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // Everything drawn since the last call.
  std::string screenOutput() const {
    std::string out;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  int master = -1;
  int slave = -1;
};

// The sysop's locale, as the environment gives it to the console; the
// process's own LC_CTYPE goes back to "C" afterwards.
class SysopLocale {
 public:
  explicit SysopLocale(const std::string& name, const std::string& path = "") {
    ::setenv("LC_ALL", name.c_str(), 1);
    if (!path.empty()) ::setenv("LOCPATH", path.c_str(), 1);
  }
  ~SysopLocale() {
    ::unsetenv("LC_ALL");
    ::unsetenv("LOCPATH");
    std::setlocale(LC_CTYPE, "C");
  }
  SysopLocale(const SysopLocale&) = delete;
  SysopLocale& operator=(const SysopLocale&) = delete;
};

class ConsoleTest : public ::testing::Test {
 protected:
  ConsoleTest() {
    hw::Platform p;
    p.clock = &clock;
    p.wait = &loop;
    hw::installPlatform(p);
  }
  SysopLocale utf8{"C.UTF-8"};  // the glyphs as UTF-8, unless a test says otherwise

  std::unique_ptr<Console> terminal(const char* type) {
    ConsoleOptions o;
    o.inputFd = pty.slave;
    o.outputFd = pty.slave;
    o.terminalType = type;
    o.exitHooks = &exitHooks;
    auto c = std::make_unique<Console>(loop, video, o);
    EXPECT_TRUE(c->terminalMode());
    return c;
  }

  // Waits (through the loop, at most 2 s) for the next key.
  std::string nextKey(Console& console) {
    const auto until = clock.monotonic() + 2s;
    for (;;) {
      std::string key = console.readKey();
      if (!key.empty() || clock.monotonic() > until) return key;
      loop.waitFor(20ms);
      pty.screenOutput();
    }
  }

  std::string row(int r) {
    std::string s;
    for (int c = 0; c < 80; ++c) s += static_cast<char>(video.charAt(kSeg, r, c));
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }

  SystemClock clock;
  EventLoop loop{clock};
  hw::VideoMemory video;
  hw::fake::FakeExitHooks exitHooks;
  Pty pty;
};

TEST_F(ConsoleTest, KeysThroughRealTerminfoEntries) {
  struct Case {
    const char* type;
    const char* f3;
    const char* f4;
  };
  // tmux and screen run with TERM=screen; the Linux console's F1-F5 differ.
  const Case kCases[] = {
      {"xterm", "\x1bOR", "\x1bOS"}, {"screen", "\x1bOR", "\x1bOS"}, {"linux", "\x1b[[C", "\x1b[[D"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.type);
    auto console = terminal(c.type);
    const std::pair<std::string, std::string> kKeys[] = {
        {c.f3, ext(61)},       {c.f4, ext(62)},    {"\x1b[15~", ext(63)}, {"\x1b[18~", ext(65)}, {"\x1b[19~", ext(66)},
        {"\x1b[21~", ext(68)}, {"\x1bx", ext(45)}, {"\x1bn", ext(49)},    {"\x1b", "\x1b"},      {"a", "a"},
        {"\r", "\r"},          {"\x7f", "\b"},     {"\xc3\xa9", "\x82"},  // é typed on a UTF-8 keyboard
    };
    for (const auto& [bytes, expected] : kKeys) {
      pty.type(bytes);
      EXPECT_EQ(nextKey(*console), expected) << "sent " << bytes.substr(bytes[0] == '\x1b');
    }
    // A Linux console whose TERM says xterm still gets its F3 understood.
    if (std::string(c.type) == "xterm") {
      pty.type("\x1b[[C");
      EXPECT_EQ(nextKey(*console), ext(61));
    }
    EXPECT_EQ(console->readKey(), "");
  }
}

TEST_F(ConsoleTest, KeysTypedWhileTheDoorIsBusyWaitInOrder) {
  auto console = terminal("xterm");
  pty.type("\x1b[19~q\x1bOR");
  // The loop drains the terminal even when nobody asks for a key, so the
  // wait does not return at once again and again.
  const long before = loop.wakeups();
  for (int i = 0; i < 5; ++i) loop.waitFor(30ms);
  EXPECT_EQ(loop.wakeups() - before, 5);
  EXPECT_EQ(console->readKey(), ext(66));
  EXPECT_EQ(console->readKey(), "q");
  EXPECT_EQ(console->readKey(), ext(61));
  EXPECT_EQ(console->readKey(), "");
}

// A pasted chat line arrives whole however long it is, also while the
// door takes no key for a while: no key is dropped. A queue that is full
// stops being watched (the rest waits in the terminal) instead of losing
// keys or waking the loop for nothing.
TEST_F(ConsoleTest, PastedLineArrivesWholeWhileTheDoorIsBusy) {
  auto console = terminal("xterm");
  std::string paste;
  for (int i = 0; i < 600; ++i) paste += static_cast<char>('a' + i % 26);
  pty.type(paste);
  for (int i = 0; i < 20; ++i) loop.waitFor(10ms);
  std::string got;
  for (std::string key = console->readKey(); !key.empty(); key = console->readKey()) got += key;
  EXPECT_EQ(got, paste);
}

TEST_F(ConsoleTest, RepaintDrawsChangedRowsOnlyAndNothingWhenIdle) {
  auto console = terminal("xterm");
  console->repaint();
  pty.screenOutput();
  std::uint8_t* cells = video.segment(kSeg);
  const char hello[] = "Hello";
  for (int i = 0; i < 5; ++i) {
    cells[i * 2] = static_cast<std::uint8_t>(hello[i]);
    cells[i * 2 + 1] = 0x1E;
  }
  cells[10] = 0xC9;  // ╔
  cells[11] = 0x1E;
  video.markDirty(kSeg, 0, 12);
  console->repaint();
  EXPECT_FALSE(video.anyDirty());
  const std::string drawn = pty.screenOutput();
  EXPECT_NE(drawn.find("Hello\xE2\x95\x94"), std::string::npos) << drawn;
  console->repaint();
  EXPECT_EQ(pty.screenOutput(), "");
  video.setCursorVisible(false);
  console->repaint();
  EXPECT_NE(pty.screenOutput().find("\x1b[?25l"), std::string::npos) << "cursor hidden";
  console->bell(hw::Speaker::Kind::TwoTone);
  EXPECT_EQ(pty.screenOutput(), "\a");
}

TEST_F(ConsoleTest, AnUnknownTerminalTypeLeavesTheConsoleHeadless) {
  testing::internal::CaptureStderr();
  ConsoleOptions o;
  o.inputFd = pty.slave;
  o.outputFd = pty.slave;
  o.terminalType = "no-such-terminal";
  Console console(loop, video, o);
  EXPECT_FALSE(console.terminalMode());
  EXPECT_EQ(console.pollFd(), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "The local screen is off: terminal type \"no-such-terminal\" is not known.\n");
}

TEST_F(ConsoleTest, ReadLineEchoesEditsAndStopsAtTheMaximum) {
  auto console = terminal("xterm");
  console->write("Please enter your full complete name? ", 14);
  pty.type(
      "Bob\x7f"
      "b\r");
  EXPECT_EQ(console->readLine(20), "Bob");
  EXPECT_EQ(row(0), "Please enter your full complete name? Bob");
  EXPECT_EQ(video.attrAt(kSeg, 0, 38), 14);
  EXPECT_EQ(video.cursor().row, 1);
  pty.type("abcdef\r");
  EXPECT_EQ(console->readLine(3), "abc");
  EXPECT_EQ(row(1), "abc");
}

TEST_F(ConsoleTest, ReadLineReturnsWhenTheTerminalHangsUp) {
  auto console = terminal("xterm");
  pty.type("Al");
  nextKey(*console);  // let the first key in, then hang up
  close(pty.master);
  pty.master = -1;
  const auto start = clock.monotonic();
  testing::internal::CaptureStderr();  // the answer is logged at restore
  console->readLine(20);
  EXPECT_LT(clock.monotonic() - start, 5s);
  EXPECT_EQ(console->pollFd(), -1);
  console.reset();
  testing::internal::GetCapturedStderr();
}

TEST_F(ConsoleTest, RestoreLeavesTheScreenOnceAndThenPrintsTheConsoleText) {
  auto console = terminal("xterm");
  ASSERT_EQ(exitHooks.cleanups.size(), 1u);
  testing::internal::CaptureStderr();
  console->write("Configuration file ( DOOR.CFG ) not found!\r\n", 12);
  const std::string beforeRestore = testing::internal::GetCapturedStderr();
  EXPECT_EQ(beforeRestore, "") << "stderr must stay off the full-screen view";
  pty.screenOutput();

  testing::internal::CaptureStderr();
  exitHooks.cleanups[0]();  // as at exit or on SIGTERM
  console->restore();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Configuration file ( DOOR.CFG ) not found!\n");
  EXPECT_NE(pty.screenOutput().find("\x1b[?1049l"), std::string::npos) << "alternate screen left";
  EXPECT_FALSE(console->terminalMode());
  EXPECT_EQ(console->pollFd(), -1);

  testing::internal::CaptureStderr();
  console->write("after", 7);
  console.reset();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "after\n");
}

TEST_F(ConsoleTest, SuspendHandsTheTerminalToAChildAndResumeRedraws) {
  auto console = terminal("xterm");
  console->repaint();
  pty.screenOutput();
  console->suspend();
  EXPECT_NE(pty.screenOutput().find("\x1b[?1049l"), std::string::npos) << "alternate screen left";
  EXPECT_EQ(console->pollFd(), -1);
  pty.type("ls\n");  // typed to the child; the console keeps off it
  loop.waitFor(20ms);
  EXPECT_EQ(console->readKey(), "");
  char buf[8] = {};
  EXPECT_EQ(::read(pty.slave, buf, sizeof buf), 3) << "line mode is back for the child";
  video.segment(kSeg)[0] = 'Z';
  console->resume();
  const std::string redraw = pty.screenOutput();
  EXPECT_NE(redraw.find("\x1b[?1049h"), std::string::npos) << "alternate screen entered again";
  EXPECT_NE(redraw.find('Z'), std::string::npos) << "everything drawn again";
  EXPECT_EQ(console->pollFd(), pty.slave);
}

TEST_F(ConsoleTest, WindowChangeRedrawsForTheNewSize) {
  auto console = terminal("xterm");
  console->repaint();
  pty.screenOutput();
  winsize ws{};
  ws.ws_row = 20;
  ws.ws_col = 60;
  ioctl(pty.master, TIOCSWINSZ, &ws);
  std::raise(SIGWINCH);  // the pty is not our controlling terminal
  loop.waitFor(10ms);    // the loop runs the SIGWINCH callback
  console->repaint();
  EXPECT_NE(pty.screenOutput().find("Terminal is 60x20; the door needs 80x25"), std::string::npos);
}

TEST_F(ConsoleTest, HeadlessWhenTheCallerIsOnStdio) {
  ConsoleOptions o;
  o.headless = true;
  o.inputFd = pty.slave;
  o.outputFd = pty.slave;
  o.exitHooks = &exitHooks;
  Console console(loop, video, o);
  EXPECT_FALSE(console.terminalMode());
  EXPECT_EQ(console.pollFd(), -1);
  EXPECT_TRUE(exitHooks.cleanups.empty());
  pty.type("abc\n");
  loop.waitFor(20ms);
  EXPECT_EQ(console.readKey(), "");
  // The caller's bytes are still there for the serial side.
  pollfd p{pty.slave, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 1000), 1);
  char buf[8] = {};
  EXPECT_EQ(::read(pty.slave, buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), "abc\n");
}

// A locale of the given charmap made for the test with localedef (the
// package `locales` has the sources) in `dir`, which goes to LOCPATH; its
// name, or "" when it cannot be made.
std::string madeLocale(const testsupport::ScratchDir& dir, const std::string& source, const std::string& charmap) {
  const std::string name = source + "." + charmap;
  const std::string command =
      "localedef -i " + source + " -f " + charmap + " '" + (dir / name).string() + "' >/dev/null 2>&1";
  [[maybe_unused]] const int rc = std::system(command.c_str());  // warnings exit 1 and still make it
  return std::filesystem::exists(dir / name / "LC_CTYPE") ? name : "";
}

struct LocaleCase {
  const char* name;
  const char* source;   // nullptr: a locale every system has
  const char* locale;   // the name, or the charmap of a made one
  std::string between;  // the marked cells 82h 9Bh BEh FFh as drawn: é ¢ ╛ no-break space
};
void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.name; }

class ConsoleLocale : public ConsoleTest, public ::testing::WithParamInterface<LocaleCase> {};

// Every cell byte a caller can put on the screen, under the sysop's
// locale: glyphs in that locale's encoding where it has them, ASCII
// stand-ins for the rest, and outside UTF-8 never a byte 80h-9Fh, which an
// 8-bit terminal takes for a C1 control (9Bh is CSI). In UTF-8 no glyph is
// a C1 control either.
TEST_P(ConsoleLocale, NoCellSendsAControlToTheSysopsTerminal) {
  const LocaleCase& c = GetParam();
  testsupport::ScratchDir dir("locale");
  std::string name = c.locale;
  if (c.source != nullptr) {
    name = madeLocale(dir, c.source, c.locale);
    if (name.empty()) GTEST_SKIP() << "localedef cannot make " << c.source << "." << c.locale;
  }
  SysopLocale locale(name, c.source != nullptr ? dir.path().string() : "");
  auto console = terminal("xterm");
  console->repaint();
  pty.screenOutput();
  std::uint8_t* cells = video.segment(kSeg);
  for (int b = 0; b < 256; ++b) {
    cells[b * 2] = static_cast<std::uint8_t>(b);
    cells[b * 2 + 1] = 0x07;
  }
  const std::uint8_t marked[] = {'<', 0x82, 0x9B, 0xBE, 0xFF, '>'};
  for (int i = 0; i < 6; ++i) cells[(6 * 80 + i) * 2] = marked[i];
  video.markDirty(kSeg, 0, 7 * 160);
  console->repaint();
  const std::string drawn = pty.screenOutput();
  ASSERT_NE(drawn.find('>'), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("<" + c.between + ">"), std::string::npos) << ::testing::PrintToString(drawn);
  const bool utf8 = std::string(c.name) == "Utf8";
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    const auto b = static_cast<unsigned char>(drawn[i]);
    const auto next = i + 1 < drawn.size() ? static_cast<unsigned char>(drawn[i + 1]) : 0;
    // In UTF-8 the C1 controls U+0080-U+009F are C2 80 to C2 9F.
    if (utf8 ? (b == 0xC2 && next >= 0x80 && next <= 0x9F) : (b >= 0x80 && b <= 0x9F))
      ADD_FAILURE() << "a C1 control at byte " << i << " of " << ::testing::PrintToString(drawn);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Sysops, ConsoleLocale,
    ::testing::Values(
        LocaleCase{"Utf8", nullptr, "C.UTF-8", "\xC3\xA9\xC2\xA2\xE2\x95\x9B\xC2\xA0"},
        LocaleCase{"C", nullptr, "C", "ec+ "},
        LocaleCase{"Latin1", "en_US", "ISO-8859-1", "\xE9\xA2+\xA0"},  // its own é ¢ and no-break space
        LocaleCase{"Koi8r", "ru_RU", "KOI8-R", "ec\xAC "}),  // its own ╛ (ACh), but not its ─ (80h) or no-break space (9Ah)
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(ConsoleTest, HeadlessWritesPlainTextToStderrAndAnswersEmptyLines) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    ConsoleOptions o;
    o.inputFd = fds[0];
    o.outputFd = fds[1];
    Console console(loop, video, o);
    EXPECT_FALSE(console.terminalMode());
    testing::internal::CaptureStderr();
    console.clear();
    console.write("No configuration file given!\r\n", 12);
    console.write("Please enter your full complete name? ", 14);
    EXPECT_EQ(console.readLine(30), "");
    console.write("\a\xC9", 7);
    console.bell(hw::Speaker::Kind::TwoTone);
    EXPECT_EQ(console.readKey(), "");
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "No configuration file given!\nPlease enter your full complete name? \n\xE2\x95\x94\n");
  EXPECT_EQ(video.charAt(kSeg, 0, 0), ' ') << "headless output does not touch the screen";
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace lowio::host
