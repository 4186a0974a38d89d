// A caller on the serial line, for door tests.
//
// RemoteCaller puts a scripted 8250 (lowio/hw/fake/fake_uart.h) at COM1
// (3F8h, IRQ 4), opens the port through the real serial driver, raises
// carrier detect, DSR and CTS, and makes the door's session remote
// (baudRate, commPort 1). While it lives, every wait of the door first
// lets the fake line shift out all queued bytes, so waitTransmitEmpty
// finishes the way it does with a caller at full speed.
//
//   RemoteCaller caller(fake);          // inside a DoorTest
//   printText("Hi", 0, 0, 14);
//   EXPECT_EQ(caller.received(), "\x1b[1;33;40mHi");
//   caller.type("Y\r");                 // bytes from the caller, now
//   caller.typeAfter(5s, "Q");          // ... or when the door waits past 5 s
//   caller.hangUp();                    // carrier drops
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "lowio/hw/fake/fake_platform.h"
#include "lowio/hw/fake/fake_uart.h"

namespace door::testing {

class RemoteCaller {
 public:
  explicit RemoteCaller(lowio::hw::fake::FakePlatform& fake, int speed = 9600);
  ~RemoteCaller();
  RemoteCaller(const RemoteCaller&) = delete;
  RemoteCaller& operator=(const RemoteCaller&) = delete;

  // Everything the door sent since the last call (the line is drained first).
  std::string received();
  // Bytes that arrive from the caller now.
  void type(std::string_view bytes);
  // Bytes that arrive once the door waits past `delay` from now.
  void typeAfter(std::chrono::nanoseconds delay, std::string bytes);
  // Carrier detect (and DSR) drop now, or after `delay` of waiting.
  void hangUp();
  void hangUpAfter(std::chrono::nanoseconds delay);

  lowio::hw::fake::FakePlatform& fake;
  lowio::hw::fake::FakeUart uart;
};

}  // namespace door::testing
