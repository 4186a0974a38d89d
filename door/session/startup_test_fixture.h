// A door test with a scratch directory for the configuration file and the
// drop file, and scripted UARTs at COM1 (3F8h) and COM2 (2F8h) with the
// carrier up, so that a remote caller's port opens and drains.
#pragma once

#include <string>
#include <vector>

#include "door/session/drop_fields.h"
#include "door/session/session.h"
#include "door/session/session_test_support.h"
#include "door/testing/door_test.h"
#include "lowio/hw/fake/fake_uart.h"

namespace door::testing {

class StartUpTest : public DoorTest {
 protected:
  using FakeUart = lowio::hw::fake::FakeUart;

  StartUpTest() {
    for (FakeUart* u : {&com1, &com2}) u->setModemLines(FakeUart::kDcd | FakeUart::kDsr | FakeUart::kCts);
    fake.wait.onEveryWait = [this] {
      com1.drain();
      com2.drain();
    };
  }
  ~StartUpTest() override { fake.wait.onEveryWait = nullptr; }

  // Copies a fixture into the scratch directory under `dropName` and
  // writes a configuration file naming it; returns the configuration
  // file's path.
  std::string configFor(const std::string& dropName, const std::string& fixture) {
    if (!fixture.empty()) writeBytes(dir / dropName, dropFixture(fixture));
    return writeConfig((dir / dropName).string());
  }

  std::string writeConfig(const std::string& dropPath) {
    writeBytes(dir / "door.cfg", dropPath + "\r\nTHE BOARD\r\nSAM\r\nSYSOP\r\nscores/\r\nsix\r\nseven\r\n");
    return (dir / "door.cfg").string();
  }

  // Runs openDoor; true when it ended the program instead of returning.
  bool open(const std::string& tail) {
    return endsProgram([&] { openDoor(tail); });
  }

  std::string dropBytes(const std::string& dropName) { return readBytes(dir / dropName); }

  // The main window's rows run together (each padded to 80 columns), for
  // messages whose row is incidental and which may wrap.
  std::string screenText() {
    std::string text;
    for (int row = 1; row <= 23; ++row) text += fixedWidth(screenRow(row), 80);
    return text;
  }

  ScratchDir dir;
  FakeUart com1{fake, 0x3F8, 4};
  FakeUart com2{fake, 0x2F8, 3};
};

}  // namespace door::testing
