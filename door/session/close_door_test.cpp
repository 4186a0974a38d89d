// closeDoor after a real start-up: the goodbye on both screens, the drop
// file written back byte by byte, the port and the sharing retries, a
// carrier lost or an end requested during the goodbye, and drop files that
// vanished or cannot be replaced.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "door/core/activity.h"
#include "door/core/door_session.h"
#include "door/session/closing.h"
#include "door/session/startup_test_fixture.h"
#include "door/terminal/keys.h"
#include "lowio/serial/serial.h"

namespace door {
namespace {

using namespace std::chrono_literals;
using testing::StartUpTest;

constexpr const char* kGoodbye1 = "Closing Door . . . Click!";
constexpr const char* kGoodbye2 = "Returning you to PCBoard . . . Please wait . . .";

class CloseDoorTest : public StartUpTest {
 protected:
  // The caller has `minutes` left at the moment the door closes.
  void leaveWith(int minutes) { session().endMinute = static_cast<float>(12 * 60 + minutes); }

  bool close() {
    return endsProgram([] { closeDoor(); });
  }

  std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  std::string sentTo(FakeUart& uart) {
    uart.drain();
    return uart.transmitted;
  }
};

TEST_F(CloseDoorTest, LocalSessionSaysGoodbyeOnTheLocalScreenOnly) {
  fake.console.lines = {"A", "Y"};
  ASSERT_FALSE(open(configFor("PCBOARD.SYS", "pcboard_14_remote.sys") + " LOCAL"));
  const std::string before = dropBytes("PCBOARD.SYS");
  const auto start = fake.clock.monotonic();
  EXPECT_TRUE(close());
  EXPECT_GE(fake.clock.monotonic() - start, 3s);
  const std::string screen = screenText();
  EXPECT_NE(screen.find(kGoodbye1), std::string::npos) << screen;
  EXPECT_NE(screen.find(kGoodbye2), std::string::npos) << screen;
  EXPECT_EQ(dropBytes("PCBOARD.SYS"), before);
  EXPECT_EQ(fake.dos.retry.retries, 3);  // share is installed: networkMode 1
  EXPECT_EQ(com1.writes + com2.writes, 0);
}

TEST_F(CloseDoorTest, GoodbyeColoursAndTextToTheCaller) {
  ASSERT_FALSE(open(configFor("DOOR.SYS", "door_52.sys")));
  session().graphicsMode = 1;
  EXPECT_TRUE(close());
  const std::string sent = sentTo(com2);
  EXPECT_NE(sent.find("\x1b[1;32;40mClosing Door \x1b[1;35;40m. "), std::string::npos) << sent;
  EXPECT_NE(sent.find("\x1b[1;31;40mClick!\r\n\x1b[1;33;40mReturning you to PCBoard "), std::string::npos);
  EXPECT_NE(sent.find("\x1b[1;37;40mPlease wait \x1b[1;35;40m. . .\r\n"), std::string::npos);
  EXPECT_EQ(count(sent, ". "), 3u + 3u + 2u);
}

TEST_F(CloseDoorTest, DoorSysWrittenBackAndPortClosed) {
  ASSERT_FALSE(open(configFor("DOOR.SYS", "door_52.sys")));
  leaveWith(12);
  EXPECT_TRUE(close());
  const std::string expected =
      "COM2:\r\n 38400 \r\n 7 \r\n 3 \r\nY\r\n-1 \r\n 0 \r\n-1 \r\n 0 \r\nJOHN Q PUBLIC\r\n"
      "A VERY LONG CITY NAME TH\r\n(555) 111-222\r\n(555) 333-444\r\nSECRETPASS  \r\n 100 \r\n 42 \r\n"
      "12/31/25            \r\n 720 \r\n 12 \r\n7E\r\n 24 \r\nY\r\n" +
      fixedWidth("1,2,3", 50) + "\r\n 5 \r\n12/31/99  \r\n 77 \r\nZ    \r\n 3 \r\n 4 \r\n 12345 \r\n 999999 \r\n";
  EXPECT_EQ(dropBytes("DOOR.SYS"), expected);
  EXPECT_FALSE(std::filesystem::exists(dir / "DOOR.SYS.new~"));
  std::uint16_t waiting = 0;
  EXPECT_EQ(lowio::serialReceiveCount(2, waiting), lowio::LowioResult::PortNotOpen);
  EXPECT_TRUE(fake.pic.masked(3));
}

TEST_F(CloseDoorTest, PcboardSysComZeroWrittenBackWithoutAPort) {
  std::string rec = testing::dropFixture("pcboard_14_remote.sys");
  rec[125] = '0';
  testing::writeBytes(dir / "PCBOARD.SYS", rec);
  ASSERT_FALSE(open(writeConfig((dir / "PCBOARD.SYS").string())));
  ASSERT_EQ(session().baudRate, 1);
  session().creditMinutes = 10;
  session().pageBell = 0;
  EXPECT_TRUE(close());
  const std::string after = dropBytes("PCBOARD.SYS");
  ASSERT_EQ(after.size(), rec.size());
  EXPECT_EQ(after.substr(0, 8), "-10 0 0 ");
  EXPECT_EQ(static_cast<unsigned char>(after[78]), 30);
  EXPECT_EQ(after.substr(9, 69), rec.substr(9, 69));
  EXPECT_EQ(after.substr(80), rec.substr(80));
  EXPECT_EQ(com1.writes + com2.writes, 0);
}

// A CALLINFO.BBS that says LOCAL is played on standard input and output;
// the BBS's LOCAL and COM0 lines come back as it wrote them.
TEST_F(CloseDoorTest, CallinfoLocalWritesLocalAndComZero) {
  ASSERT_FALSE(open(configFor("CALLINFO.BBS", "callinfo_local.bbs")));
  leaveWith(20);
  EXPECT_TRUE(close());
  const std::string after = dropBytes("CALLINFO.BBS");
  EXPECT_NE(after.find("\r\n 50 \r\n 20 \r\nMONO\r\n"), std::string::npos) << after;
  EXPECT_TRUE(after.ends_with("\r\n 8\r\nLOCAL\r\nCOM0\r\n")) << after;
}

TEST_F(CloseDoorTest, DorinfoKeepsTheBbsLines) {
  ASSERT_FALSE(open(configFor("DORINFO1.DEF", "dorinfo_19200.def")));
  leaveWith(44);
  EXPECT_TRUE(close());
  EXPECT_EQ(dropBytes("DORINFO1.DEF"),
            "THE BOARD\r\nSYSOP\r\nNAME\r\nCOM2:\r\n19200 BAUD,N,8,1\r\n 0 \r\nALICE\r\nSMITH\r\n" +
                fixedWidth("SHORT", 24) + "\r\n 2 \r\n 30 \r\n 44 \r\n");
}

TEST_F(CloseDoorTest, VanishedDropFileIsReported) {
  ASSERT_FALSE(open(configFor("DOOR.SYS", "door_52.sys")));
  std::filesystem::remove(dir / "DOOR.SYS");
  EXPECT_TRUE(close());
  const std::string message = "Could not find ( " + (dir / "DOOR.SYS").string() + " ) to write it back!";
  EXPECT_NE(screenText().find(message), std::string::npos) << screenText();
  EXPECT_FALSE(std::filesystem::exists(dir / "DOOR.SYS"));
  // Logged (no log directory here: syslog) and kept for standard error.
  EXPECT_NE(syslogged().find("\" " + message + "\n"), std::string::npos) << syslogged();
  EXPECT_NE(fake.console.reported.find(message), std::string::npos) << fake.console.reported;
}

TEST_F(CloseDoorTest, UnwritableDropFileIsReportedAndKept) {
  ASSERT_FALSE(open(configFor("DOOR.SYS", "door_52.sys")));
  std::filesystem::create_directory(dir / "DOOR.SYS.new~");  // the new file cannot be made
  EXPECT_TRUE(close());
  EXPECT_NE(screenText().find("Could not write ( "), std::string::npos) << screenText();
  EXPECT_EQ(dropBytes("DOOR.SYS"), testing::dropFixture("door_52.sys"));
}

TEST_F(CloseDoorTest, CutDownDropFileIsReportedAndKept) {
  ASSERT_FALSE(open(configFor("DOOR.SYS", "door_52.sys")));
  testing::writeBytes(dir / "DOOR.SYS", "COM2:\r\n");
  EXPECT_TRUE(close());
  EXPECT_NE(screenText().find("is too short to write back!"), std::string::npos) << screenText();
  EXPECT_EQ(dropBytes("DOOR.SYS"), "COM2:\r\n");
}

// The node's next caller: the BBS has written a new DOOR.SYS in the place
// of the one this door read. It is not this caller's to write back.
TEST_F(CloseDoorTest, ANewCallersDropFileIsLeftAsTheBbsWroteIt) {
  const std::string read = testing::dropFixture("door_52.sys");
  ASSERT_FALSE(open(configFor("DOOR.SYS", "door_52.sys")));
  std::string next = read;
  const auto name = next.find("JOHN Q PUBLIC");
  ASSERT_NE(name, std::string::npos);
  next.replace(name, 13, "NEXT CALLER");
  testing::writeBytes(dir / "DOOR.SYS", next);
  EXPECT_TRUE(close());
  EXPECT_EQ(dropBytes("DOOR.SYS"), next);
  EXPECT_NE(syslogged().find("changed since the door read it (a new caller on this node?): not written back"),
            std::string::npos)
      << syslogged();
  EXPECT_EQ(screenText().find("Could not"), std::string::npos) << screenText();
}

TEST_F(CloseDoorTest, SymbolicLinkStaysALink) {
  testing::writeBytes(dir / "real.sys", testing::dropFixture("door_52.sys"));
  std::filesystem::create_symlink(dir / "real.sys", dir / "DOOR.SYS");
  ASSERT_FALSE(open(writeConfig((dir / "DOOR.SYS").string())));
  EXPECT_TRUE(close());
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "DOOR.SYS"));
  EXPECT_EQ(count(dropBytes("real.sys"), "\r\n"), 31u);
}

TEST_F(CloseDoorTest, CarrierLostDuringTheGoodbyeEndsOnce) {
  ASSERT_FALSE(open(configFor("DOOR.SYS", "door_52.sys")));
  leaveWith(12);
  fake.wait.after(1500ms, [this] { com2.setModemLines(FakeUart::kCts); });
  EXPECT_TRUE(close());
  const std::string screen = screenText();
  EXPECT_NE(screen.find("Carrier Dropped..."), std::string::npos) << screen;
  EXPECT_EQ(count(screen, kGoodbye2), 1u) << screen;
  EXPECT_EQ(closeDoorDepth(), 0);
  EXPECT_EQ(count(dropBytes("DOOR.SYS"), "\r\n"), 31u);
  EXPECT_EQ(session().baudRate, 1);
}

TEST_F(CloseDoorTest, EndRequestWhileRunningClosesTheDoor) {
  ASSERT_FALSE(open(configFor("DOOR.SYS", "door_52.sys")));
  leaveWith(12);
  ASSERT_NE(fake.exitHooks.terminateHandler, nullptr);
  EXPECT_TRUE(endsProgram([this] { fake.exitHooks.terminateHandler("SIGTERM"); }));
  EXPECT_NE(screenText().find("Carrier Dropped..."), std::string::npos);
  EXPECT_NE(screenText().find(kGoodbye2), std::string::npos);
  EXPECT_EQ(count(dropBytes("DOOR.SYS"), "\r\n"), 31u);
  EXPECT_NE(syslogged().find("\" The door closes: asked to end by SIGTERM; 12 minutes left\n"), std::string::npos)
      << syslogged();
}

// The first reason given is the one logged: a carrier lost during the
// goodbye is a consequence of the caller leaving.
TEST_F(CloseDoorTest, TheEndIsLoggedOnceWithItsReason) {
  ASSERT_FALSE(open(configFor("DOOR.SYS", "door_52.sys")));
  leaveWith(12);
  setEndReason("the caller left");
  fake.wait.after(1500ms, [this] { com2.setModemLines(FakeUart::kCts); });
  EXPECT_TRUE(close());
  EXPECT_EQ(count(syslogged(), "The door closes"), 1u) << syslogged();
  EXPECT_NE(syslogged().find("\" The door closes: the caller left; 12 minutes left\n"), std::string::npos)
      << syslogged();
}

// How the caller goes: the carrier drops, or the BBS sends a request to
// end (the platform's terminate handler, as for SIGHUP and SIGTERM).
enum class Gone { CarrierLost, Sighup, Sigterm };

class CallerGoneTest : public CloseDoorTest, public ::testing::WithParamInterface<Gone> {
 protected:
  void callerGoes() {
    switch (GetParam()) {
      case Gone::CarrierLost: com2.setModemLines(FakeUart::kCts); break;
      case Gone::Sighup: fake.exitHooks.terminateHandler("SIGHUP"); break;
      case Gone::Sigterm: fake.exitHooks.terminateHandler("SIGTERM"); break;
    }
  }
  std::string why() const {
    switch (GetParam()) {
      case Gone::CarrierLost: return "carrier lost";
      case Gone::Sighup: return "asked to end by SIGHUP";
      case Gone::Sigterm: return "asked to end by SIGTERM";
    }
    return "";
  }
};

// A caller who is gone waits for nothing: the goodbye is drawn on the
// local screen without its pauses, the drop file is written back and the
// program ends at once.
TEST_P(CallerGoneTest, AtAPromptTheNodeIsHandedBackAtOnce) {
  ASSERT_FALSE(open(configFor("DOOR.SYS", "door_52.sys")));
  leaveWith(12);
  sentTo(com2);
  const auto start = fake.clock.monotonic();
  EXPECT_TRUE(endsProgram([this] {
    callerGoes();
    remoteCount();  // the next look at the line, as the input loop takes it
  }));
  EXPECT_LT(fake.clock.monotonic() - start, 100ms);
  EXPECT_NE(screenText().find(kGoodbye2), std::string::npos) << screenText();
  EXPECT_EQ(sentTo(com2).find("Closing"), std::string::npos);
  EXPECT_EQ(count(dropBytes("DOOR.SYS"), "\r\n"), 31u);
  EXPECT_NE(syslogged().find("\" The door closes: " + why() + "; 12 minutes left\n"), std::string::npos) << syslogged();
}

// A caller who goes while being told goodbye ends the goodbye's pauses:
// the rest goes to the local screen at once, the drop file is written back.
TEST_P(CallerGoneTest, DuringTheGoodbyeItsPausesEnd) {
  ASSERT_FALSE(open(configFor("DOOR.SYS", "door_52.sys")));
  sentTo(com2);
  const auto start = fake.clock.monotonic();
  fake.wait.after(1500ms, [this] { callerGoes(); });
  EXPECT_TRUE(close());
  EXPECT_LT(fake.clock.monotonic() - start, 2s);
  EXPECT_EQ(session().baudRate, 1);
  EXPECT_NE(screenText().find(kGoodbye2), std::string::npos) << screenText();
  const std::string sent = sentTo(com2);
  EXPECT_NE(sent.find("Closing Door"), std::string::npos);
  EXPECT_EQ(sent.find("Returning"), std::string::npos);
  EXPECT_EQ(count(dropBytes("DOOR.SYS"), "\r\n"), 31u);
  EXPECT_EQ(closeDoorDepth(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, CallerGoneTest, ::testing::Values(Gone::CarrierLost, Gone::Sighup, Gone::Sigterm),
                         [](const auto& info) {
                           switch (info.param) {
                             case Gone::CarrierLost: return std::string("CarrierLost");
                             case Gone::Sighup: return std::string("Sighup");
                             case Gone::Sigterm: return std::string("Sigterm");
                           }
                           return std::string();
                         });

// The node is given up (the attached console's socket) as soon as the
// caller is gone: before the goodbye after a hang-up or a request to end,
// after it when the caller was still there; always before the write-back.
struct Release {
  int calls = 0;
  bool goodbyeShown = false;
  bool dropFileRewritten = false;
  std::function<std::string()> screen;
  std::function<std::string()> drop;
};
void noteRelease(void* context) {
  auto* r = static_cast<Release*>(context);
  if (r->calls++ > 0) return;
  r->goodbyeShown = r->screen().find(kGoodbye2) != std::string::npos;
  r->dropFileRewritten = r->drop().find(" 720 ") != std::string::npos;
}

TEST_F(CloseDoorTest, NodeIsGivenUpOnceTheCallerIsGone) {
  struct Case {
    const char* how;
    bool hangUp;
    bool goodbyeFirst;
  } cases[] = {{"caller on the line", false, true}, {"request to end", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    testing::writeBytes(dir / "DOOR.SYS", testing::dropFixture("door_52.sys"));
    ASSERT_FALSE(open(configFor("DOOR.SYS", "")));
    leaveWith(12);
    Release r;
    r.screen = [this] { return screenText(); };
    r.drop = [this] { return dropBytes("DOOR.SYS"); };
    setNodeReleaseHook(NodeReleaseHook(&noteRelease, &r));
    if (c.hangUp) {
      EXPECT_TRUE(endsProgram([this] { fake.exitHooks.terminateHandler("SIGHUP"); }));
    } else {
      EXPECT_TRUE(close());
    }
    setNodeReleaseHook(nullptr);
    EXPECT_GE(r.calls, 1);
    EXPECT_EQ(r.goodbyeShown, c.goodbyeFirst);
    EXPECT_FALSE(r.dropFileRewritten);
    EXPECT_NE(dropBytes("DOOR.SYS").find(" 720 "), std::string::npos);  // written back after
  }
}

}  // namespace
}  // namespace door
