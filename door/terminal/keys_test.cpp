/*
 * Checks the key reads and the carrier-watching pause against the simulated clock, keyboard and
 * caller's line of the test fixture. Time is read from the fake clock, and keys or a hang-up are
 * set up before the call that must meet them.
 */
#include "door/terminal/keys.h"

#include <gtest/gtest.h>

#include <chrono>

#include "door/core/door_session.h"
#include "door/testing/door_test.h"
#include "door/testing/remote_caller.h"

namespace door {
namespace {

using namespace std::chrono_literals;
using testing::DoorTest;
using testing::RemoteCaller;

TEST_F(DoorTest, PauseAcrossMidnightEnds) {
  setTime(23, 59, 59);
  const auto start = fake.clock.monotonic();
  pauseSeconds(1);
  const auto now = fake.clock.wallTime();
  // From second 86399 to 0 the pause counts (0 - 86399 + 86400) % 86400 = 1 second elapsed.
  EXPECT_EQ(now.hour * 3600 + now.minute * 60 + now.second, 0);
  EXPECT_LE(fake.clock.monotonic() - start, 1s);
}

TEST_F(DoorTest, PauseWaitsTheSeconds) {
  const auto start = fake.clock.monotonic();
  pauseSeconds(2);
  EXPECT_EQ(fake.clock.wallTime().second, 2);
  EXPECT_LE(fake.clock.monotonic() - start, 2s);
  // One wait of 1 s, then about ten of 100 ms for the last second.
  EXPECT_LT(fake.wait.waits, 15);
}

TEST_F(DoorTest, PauseNoticesAHangUp) {
  RemoteCaller caller(fake);
  caller.hangUpAfter(500ms);
  EXPECT_TRUE(endsProgram([] { pauseSeconds(5); }));
  EXPECT_TRUE(localMode());
}

TEST_F(DoorTest, LocalModeKeyReadsNeverTouchTheDriver) {
  RemoteCaller caller(fake);
  caller.type("x");
  session().baudRate = 1;
  // The waiting "x" shows that local mode, not an empty buffer, gives the empty results; an
  // unchanged count shows the carrier check was skipped too.
  const int reads = caller.uart.msrReads;
  EXPECT_EQ(remoteCount(), 0);
  EXPECT_EQ(remoteKey(), "");
  EXPECT_EQ(readRemoteKey(), "");
  EXPECT_EQ(caller.uart.msrReads, reads);
}

TEST_F(DoorTest, CallerKeysOneAtATime) {
  RemoteCaller caller(fake);
  caller.type("ab");
  // Counting takes nothing from the buffer, so both keys are still there to read.
  EXPECT_EQ(remoteCount(), 2);
  EXPECT_EQ(readRemoteKey(), "a");
  EXPECT_EQ(remoteKey(), "b");
  EXPECT_EQ(readRemoteKey(), "");
}

TEST_F(DoorTest, HangUpIsNoticedAtTheNextLook) {
  RemoteCaller caller(fake);
  caller.hangUp();
  EXPECT_TRUE(endsProgram([] { remoteCount(); }));
}

TEST_F(DoorTest, LocalExtendedKeysStartWithNul) {
  fake.keyboard.pressExtended(lowio::hw::scan::F3);
  fake.keyboard.type("a");
  // The explicit length keeps the leading NUL, which would otherwise end the literal.
  EXPECT_EQ(localKey(), std::string("\0=", 2));
  EXPECT_EQ(localKey(), "a");
  EXPECT_EQ(localKey(), "");
}

}  // namespace
}  // namespace door
