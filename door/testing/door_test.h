// Test support for the door's and the game's unit tests.
//
// DoorTest is a GoogleTest fixture that gives every test a fresh, fully
// simulated machine and a door that looks as openDoor leaves it for a
// local caller:
//   - a new lowio::hw::fake::FakePlatform is installed (simulated clock at
//     2026-12-16 12:00:00, an empty keyboard, blank video memory ...);
//   - the door records, the window library and the serial driver are put
//     back to their load-time state;
//   - window 1 (rows 1-23) and window 2 (rows 24-25) are defined with ANSI
//     interpretation on, in the colour segment B800h;
//   - the session defaults of openDoor are set (every character allowed,
//     300 s inactivity, input colour 11, foreground 7) together with a
//     local caller: baudRate 1, graphicsMode 1, 500 minutes from 12:00:00,
//     bbsType LOCAL;
//   - the door log has no directory and its syslog lines are captured;
//   - closeDoor is the door's closer (core/ending.h), as openDoor makes it.
//
// Helpers read the local screen back from video memory (screenRow, attrAt,
// cursor) and run code that is expected to close the door (endsProgram).
// Tests that need a caller on the serial line use RemoteCaller
// (door/testing/remote_caller.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "lowio/hw/fake/fake_platform.h"

namespace door::testing {

class DoorTest : public ::testing::Test {
 protected:
  DoorTest();

  // Text of a screen row (1..25) of the local screen, trailing blanks trimmed.
  std::string screenRow(int row);
  // Character and attribute of a screen cell (1-based row and column).
  char charAt(int row, int col);
  std::uint8_t attrAt(int row, int col);
  // Window 1's cursor as a 1-based (row, column) pair.
  std::pair<int, int> cursor();
  // Sets the wall clock (the date stays 2026-12-16) without time passing:
  // for the caller's time limit, which counts on the monotonic clock, this
  // is a change of the clock, not time gone by (fake.clock.advance is).
  void setTime(int hour, int minute, int second);
  // What the door log sent to syslog in this test, one line each (the
  // fixture keeps the machine's syslog out of tests).
  static const std::string& syslogged();

  // Runs `body`; true when it ended the program (closeDoor threw
  // ProgramEnd), false when it returned normally.
  static bool endsProgram(const std::function<void()>& body);

  lowio::hw::fake::FakePlatform fake;
};

}  // namespace door::testing
