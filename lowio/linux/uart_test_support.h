// Test support for the emulated UART: a pty pair, a loop runner, and a
// small stand-in for the serial driver that programs the UART and services
// it from its interrupt the way the real driver does.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "lowio/hw/uart_8250_regs.h"
#include "lowio/linux/event_loop.h"
#include "lowio/linux/interrupts.h"

namespace lowio::host::testing {

// A pty pair in the kernel's default mode; the master (the caller's end)
// is non-blocking.
struct Pty {
  int master = -1;
  int slave = -1;
  Pty() {
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    closeMaster();
    if (slave >= 0) close(slave);
  }
  void closeMaster() {
    if (master >= 0) close(master);
    master = -1;
  }
  std::string slaveName() const { return ttyname(slave); }
  // Whatever the caller's end has received so far.
  std::string readMaster() {
    std::string got;
    char buf[4096];
    long n;
    while ((n = read(master, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    return got;
  }
  void writeMaster(std::string_view bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
  }
};

// Waits in the loop (5 ms at a time) until done() or the limit.
inline bool runUntil(EventLoop& loop, const std::function<bool()>& done,
                     std::chrono::milliseconds limit = std::chrono::seconds(3)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    loop.waitFor(std::chrono::milliseconds(5));
  }
  return true;
}

// Plays the serial driver: opens the UART as the driver's open does, and
// runs the driver's service loop from the interrupt (read MSR and LSR, send
// one byte if THR is empty, take one byte if data is ready, again while
// IIR says an interrupt is pending).
class TestDriver {
 public:
  using In = std::function<std::uint8_t(int offset)>;
  using Out = std::function<void(int offset, std::uint8_t value)>;

  TestDriver(In in, Out out, HostInterruptController& pic, int irq)
      : in_(std::move(in)), out_(std::move(out)), pic_(pic), irq_(irq) {}
  ~TestDriver() {
    pic_.setVector(vectorOfIrq(irq_), nullptr);
    pic_.mask(irq_);
  }
  // The installed handler is bound to this object.
  TestDriver(const TestDriver&) = delete;
  TestDriver& operator=(const TestDriver&) = delete;

  void open(std::uint16_t divisor = 12, std::uint8_t lcr = 0x03) {
    namespace u = hw::uart8250;
    out_(u::kLcr, lcr | u::lcr::kDlab);
    out_(u::kDll, divisor & 0xFF);
    out_(u::kDlm, divisor >> 8);
    out_(u::kLcr, lcr);
    pic_.setVector(vectorOfIrq(irq_), hw::InterruptController::Handler::to<&TestDriver::isr>(*this));
    out_(u::kIer, u::ier::kAll);
    out_(u::kMcr, u::mcr::kDtr | u::mcr::kRts | u::mcr::kOut2);
    do {
      lastMsr = in_(u::kMsr);
      in_(u::kLsr);
      in_(u::kRbr);
    } while ((in_(u::kIir) & u::iir::kNone) == 0);
    pic_.unmask(irq_);
  }

  // Queues bytes; an idle transmitter is started from the foreground.
  void send(std::string_view bytes) {
    const bool idle = txDone();
    tx += bytes;
    if (idle) service();
  }
  bool txDone() const { return txPos == tx.size(); }

  void service() {
    namespace u = hw::uart8250;
    do {
      lastMsr = in_(u::kMsr);
      msrDeltasSeen |= lastMsr & u::msr::kDeltas;
      const std::uint8_t lsr = in_(u::kLsr);
      if ((lsr & u::lsr::kThrEmpty) && !txDone()) out_(u::kThr, static_cast<std::uint8_t>(tx[txPos++]));
      if (lsr & u::lsr::kDataReady) rx += static_cast<char>(in_(u::kRbr));
    } while ((in_(u::kIir) & u::iir::kNone) == 0);
  }

  std::string tx;
  std::size_t txPos = 0;
  std::string rx;
  std::uint8_t lastMsr = 0;
  std::uint8_t msrDeltasSeen = 0;
  int interrupts = 0;
  bool suspended = false;  // acknowledges without servicing, as a suspended port

 private:
  void isr(std::uint8_t) {
    ++interrupts;
    if (!suspended) service();
    pic_.acknowledge(irq_);
  }

  In in_;
  Out out_;
  HostInterruptController& pic_;
  int irq_;
};

}  // namespace lowio::host::testing
