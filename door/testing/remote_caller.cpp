/*
 * Joins a simulated UART to the real serial driver and points the session at it, with the fake
 * platform's wait hook moving the output along.
 */
#include "door/testing/remote_caller.h"

#include <gtest/gtest.h>

#include "door/core/door_session.h"
#include "lowio/serial/serial.h"

namespace door::testing {

using lowio::hw::fake::FakeUart;

RemoteCaller::RemoteCaller(lowio::hw::fake::FakePlatform& f, int speed) : fake(f), uart(f, 0x3F8, 4) {
  EXPECT_EQ(lowio::serialOpen(1, speed, 0, 1, 8), lowio::LowioResult::Ok);
  uart.setModemLines(FakeUart::kDcd | FakeUart::kDsr | FakeUart::kCts);
  DoorSession& s = session();
  s.baudRate = speed;
  s.commPort = 1;
  s.commPortName = "COM1:";
  fake.wait.onEveryWait = [this] { uart.drain(); };
}

// The hook captures this object, so it must not outlast it.
RemoteCaller::~RemoteCaller() { fake.wait.onEveryWait = nullptr; }

std::string RemoteCaller::received() {
  uart.drain();
  std::string out;
  // The swap leaves the fake's buffer empty, so the next call returns only newer bytes.
  out.swap(uart.transmitted);
  return out;
}

void RemoteCaller::type(std::string_view bytes) { uart.receive(bytes); }

void RemoteCaller::typeAfter(std::chrono::nanoseconds delay, std::string bytes) {
  // The event owns a copy of the bytes but only points to this object, which must still exist when
  // the delay ends.
  fake.wait.after(delay, [this, bytes] { uart.receive(bytes); });
}

void RemoteCaller::hangUp() { uart.setModemLines(FakeUart::kCts); }

void RemoteCaller::hangUpAfter(std::chrono::nanoseconds delay) {
  fake.wait.after(delay, [this] { hangUp(); });
}

}  // namespace door::testing
