// What the caller's terminal and the sysop's terminal receive, byte by
// byte, from the real bakorna on a pty (STDIO, DOOR.SYS for node 3): the
// caller's terminal behaves as xterm does (libvterm: a full clear leaves
// the cursor where it was), the sysop attaches with `bakorna --attach 3`
// from a terminal whose locale is not UTF-8, and the caller's name and
// keys carry every byte a hostile caller can send.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "tests/e2e/support/door_run.h"

namespace e2e {
namespace {

const std::string kF10 = "\x1b[21~";  // xterm's F10, as the sysop's terminal sends it

struct StdioNode {
  ScratchDir dir{"bytes"};
  std::string runDir;
  std::unique_ptr<PtyProcess> door;
  std::unique_ptr<Terminal> caller;

  explicit StdioNode(const std::string& name = "Jane Roe") {
    std::vector<std::string> lines = doorSysLines();
    lines[9] = name;
    runDir = (dir / "run").string();
    door = std::make_unique<PtyProcess>(stdioDoorSysDoor(dir, runDir, lines));
    caller = std::make_unique<Terminal>([this](auto t) { return door->read(t); }, false);
  }

  // The bytes the caller received from `from` on.
  std::string since(std::size_t from) const { return caller->bytes().substr(from); }
};

// Every byte 80h-9Fh in `bytes`, as a readable list ("" when none): an
// 8-bit terminal takes them for C1 controls (9Bh is CSI).
std::string c1Bytes(const std::string& bytes) {
  std::string found;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b >= 0x80 && b <= 0x9F) found += std::to_string(b) + "@" + std::to_string(i) + " ";
  }
  return found;
}

// The instructions box starts at the top of an xterm-like screen, and what
// the caller types at its prompt never comes back as a control byte.
TEST(TerminalBytesE2E, CallersScreenClearsHomeAndControlBytesAreNotEchoed) {
  StdioNode node;
  Terminal& term = *node.caller;
  ASSERT_TRUE(term.waitForText("Hit ENTER to Continue", 10000ms)) << term.screen().text();
  term.pump(200ms);
  const VtermScreen& s = term.screen();
  EXPECT_NE(term.bytes().find("\x1b[2J\x1b[H"), std::string::npos);
  EXPECT_EQ(s.row(1), "");
  EXPECT_EQ(s.row(2).rfind("   *****", 0), 0u) << s.text();
  EXPECT_EQ(s.row(5).find("BAKORNA... Guess the 3 numbers correctly"), 7u) << s.text();
  EXPECT_EQ(s.row(21).rfind("   *****", 0), 0u) << s.text();
  EXPECT_NE(s.row(22).find("Hit ENTER to Continue"), std::string::npos) << s.text();

  // ESC, FF, BEL and TAB are dropped; the first printable byte fills the
  // one-character line, the rest is refused.
  const std::size_t before = term.bytes().size();
  node.door->write("\x1b[2J\f\a\t");
  term.pump(500ms);
  EXPECT_EQ(node.since(before), "[");
  node.door->write("\r");
  ASSERT_TRUE(term.waitForText("Command: V,P,Q:", 10000ms)) << s.text();
  node.door->hangUp();
  ASSERT_EQ(node.door->waitExit(5000ms), std::optional<int>(0));
}

// A locale of the given charmap made with localedef into `dir` (for
// LOCPATH); its name, or "" when this system cannot make it.
std::string madeLocale(const ScratchDir& dir, const std::string& source, const std::string& charmap) {
  const std::string name = source + "." + charmap;
  const std::string command =
      "localedef -i " + source + " -f " + charmap + " '" + (dir / name).string() + "' >/dev/null 2>&1";
  [[maybe_unused]] const int rc = std::system(command.c_str());  // warnings exit 1 and still make it
  return std::filesystem::exists(dir / name / "LC_CTYPE") ? name : "";
}

struct SysopCase {
  const char* name;
  const char* source;  // nullptr: a locale every system has
  const char* locale;  // its name, or the charmap of a made one
  std::string cafe;    // what the sysop's terminal shows for the caller's "Caf" 82h
  std::string cents;   // the caller's name on the status line: 9Bh is a cent sign
};
void PrintTo(const SysopCase& c, std::ostream* os) { *os << c.name; }

class SysopTerminal : public ::testing::TestWithParam<SysopCase> {};

// A caller whose name holds 9Bh (CSI to an 8-bit terminal) and BEh (whose
// UTF-8 ends in 9Bh) chats with a sysop whose terminal is not UTF-8 and
// types every byte 80h-FFh: the sysop's terminal never receives a byte
// 80h-9Fh (screen, status line, --nodes), and shows what its locale has.
// The greeting reaches the caller without one either, and Backspace after
// ^X rubs out both of its columns.
TEST_P(SysopTerminal, NeverReceivesAC1ByteFromTheCaller) {
  const SysopCase& c = GetParam();
  ScratchDir locales{"locale"};
  std::string locale = c.locale;
  if (c.source != nullptr) {
    locale = madeLocale(locales, c.source, c.locale);
    if (locale.empty()) GTEST_SKIP() << "localedef cannot make " << c.source << "." << c.locale;
  }
  const std::vector<std::string> env = {"TERM=xterm", "LC_ALL=" + locale, "LOCPATH=" + locales.path().string(),
                                        "PATH=/usr/bin:/bin"};

  StdioNode node("J\x9Bne \xBE");
  ASSERT_TRUE(node.caller->waitForText("Hit ENTER to Continue", 10000ms)) << node.caller->screen().text();
  for (int i = 0; i < 250 && !std::filesystem::exists(node.runDir + "/node3.sock"); ++i) node.caller->pump(20ms);
  PtyProcess::Options o;
  o.argv = {BAKORNA_BIN, "--attach", "3"};
  o.rows = 26;
  o.workDir = node.dir.path().string();
  o.env = env;
  o.env.push_back("BAKORNA_RUNDIR=" + node.runDir);
  PtyProcess sysop(o);
  Terminal view([&sysop](auto t) { return sysop.read(t); }, false, 26);
  ASSERT_TRUE(view.waitForText("Hit ENTER to Continue", 10000ms)) << view.screen().text();

  sysop.write(kF10);
  ASSERT_TRUE(node.caller->waitForText("This is Sam Sysop.", 10000ms)) << node.caller->screen().text();
  node.caller->pump(200ms);
  const std::size_t chatStart = node.caller->bytes().rfind("Sysop started chat");
  ASSERT_NE(chatStart, std::string::npos);
  const std::string greeting = node.caller->bytes().substr(chatStart);
  EXPECT_NE(greeting.find("Hello, Jcne \xBE. This is Sam Sysop. "), std::string::npos)
      << ::testing::PrintToString(greeting);
  EXPECT_EQ(c1Bytes(greeting), "");

  const std::size_t beforeRubOut = node.caller->bytes().size();
  node.door->write("x\x18\x7fy");
  EXPECT_TRUE(node.caller->waitForText("This is Sam Sysop. xy", 5000ms)) << node.caller->screen().text();
  EXPECT_NE(node.since(beforeRubOut).find("^X\b \b\b \b"), std::string::npos)
      << ::testing::PrintToString(node.since(beforeRubOut));
  std::string every = "\rCaf\x82 ";
  for (int b = 0x80; b <= 0xFF; ++b) every += static_cast<char>(b);
  node.door->write(every + "\r");
  ASSERT_TRUE(view.waitForText("Caf", 10000ms)) << view.screen().text();
  view.pump(500ms);
  EXPECT_NE(view.bytes().find("Caf" + c.cafe), std::string::npos) << ::testing::PrintToString(view.bytes());
  EXPECT_NE(view.bytes().find(c.cents), std::string::npos) << ::testing::PrintToString(view.bytes());

  ScratchDir out{"nodes"};
  Process::Options listing;
  listing.argv = {BAKORNA_BIN, "--nodes"};
  listing.stdoutPath = (out / "list.txt").string();
  listing.env = env;
  listing.env.push_back("BAKORNA_RUNDIR=" + node.runDir);
  Process list(listing);
  ASSERT_EQ(list.waitExit(5000ms), std::optional<int>(0));
  const std::string nodes = out.read("list.txt");
  EXPECT_NE(nodes.find(c.cents), std::string::npos) << ::testing::PrintToString(nodes);
  EXPECT_EQ(c1Bytes(nodes), "") << ::testing::PrintToString(nodes);

  node.door->hangUp();
  ASSERT_EQ(node.door->waitExit(5000ms), std::optional<int>(0));
  ASSERT_TRUE(sysop.waitExit(5000ms).has_value());
  view.pump(100ms);
  EXPECT_EQ(c1Bytes(view.bytes()), "");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Locales, SysopTerminal,
    ::testing::Values(
        SysopCase{"C", nullptr, "C", "e", "Jcne +"},                            // ASCII stand-ins
        SysopCase{"Latin1", "en_US", "ISO-8859-1", "\xE9", "J\xA2ne +"}),       // its own é and ¢
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
}  // namespace e2e
