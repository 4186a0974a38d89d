// An emulated 8250/16450 UART whose line side is a Line (line.h).
//
// The serial driver programs this object exactly as it would program the
// chip, one register at a time (read() and write() take the offset from
// the base address, 0..7): RBR/THR, IER, IIR, LCR (bit 7 switches offsets
// 0 and 1 to the divisor latch DLL/DLM), MCR, LSR, MSR and the scratch
// register. There is no FIFO (a write to offset 2 is ignored).
//
// The line behind it (a serial device, a pty, the process's own stdin and
// stdout, an inherited socket, with or without telnet) is handed over by
// open() and owned from then on; the UART only reads what is ready, writes
// what the line takes and asks for the modem lines. Closing destroys the
// line, which puts back whatever it changed.
//
// Receive: a one-byte receive buffer register fed from a small input
// buffer, which is filled from the line when its fd is readable (the fd is
// polled for POLLIN only while the buffer has room, so a driver that stops
// reading leaves the bytes in the kernel instead of losing them). Reading
// RBR loads the next buffered byte at once, so LSR data-ready stays set
// until the buffer is empty.
//
// Transmit: a THR write appends the byte to a small output buffer that is
// written to the line without blocking (when the buffer fills, and
// whenever the fd is writable). THR-empty (LSR bit 5) means "the buffer
// has room"; it stays clear while the line takes nothing, which holds the
// driver's transmitter instead of dropping bytes. TSR-empty (bit 6) means
// the buffer and the line's own queue are empty.
//
// Speed and format: the divisor (115200 / divisor bit/s) and LCR bits 0..5
// become the termios speed and format of a real serial device when LCR is
// written with bit 7 clear; on a pty, socket or pipe they are only kept.
// LCR bit 6 sends a break on a serial device.
//
// Modem lines: MCR DTR and RTS drive the device's lines (TIOCMBIS/TIOCMBIC).
// MSR reports the device's DCD, RI, DSR and CTS (TIOCMGET, at most every
// 10 ms when the driver reads MSR) with the 8250 delta bits. A pty, socket
// or pipe has no modem lines: it reports DCD, DSR and CTS present until the
// peer hangs up (end of file, EIO, ECONNRESET, POLLHUP, a failed write, or
// hangUp() called on SIGHUP), and all three absent from then on. After a hang-up
// THR writes are discarded and the output buffer is dropped, so the driver
// never stalls on a dead line. MCR bit 4 (loop) connects THR to RBR and
// the MSR lines to MCR bits 0..3 and leaves the device's lines as they are.
//
// Interrupts: the four 8250 sources in their priority order (line status,
// received data, THR empty, modem status; this UART never reports line
// status errors, because raw mode hands every byte over unmarked), each
// enabled by its IER bit, identified in IIR and cleared as on the chip
// (LSR read; RBR read; THR write or an IIR read that reports it; MSR read).
// When an enabled condition appears while MCR OUT2 is on, the request is
// latched and delivered from the EventLoop's dispatch through the
// HostInterruptController (the UART has a deadline of "now" while a
// request waits for an unmasked line with a handler). Register accesses
// from the driver never call a handler directly. After the handler returns,
// a request is raised again while a condition remains and the handler did
// touch this UART, at most kMaxDeliveries times per dispatch.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "lowio/hw/clock.h"
#include "lowio/hw/uart_8250_regs.h"
#include "lowio/linux/event_loop.h"
#include "lowio/linux/interrupts.h"
#include "lowio/linux/line.h"
#include "lowio/linux/sys.h"

namespace lowio::host {

class Uart8250 : public EventSource {
 public:
  static constexpr std::size_t kInputBufferSize = 256;
  static constexpr std::size_t kOutputBufferSize = 512;
  static constexpr int kMaxDeliveries = 64;
  static constexpr std::chrono::milliseconds kModemPollInterval{10};
  static constexpr std::chrono::milliseconds kCloseFlushBudget{2000};

  Uart8250(Sys& sys, const hw::Clock& clock, HostInterruptController& pic, int irq);
  ~Uart8250() override;
  Uart8250(const Uart8250&) = delete;
  Uart8250& operator=(const Uart8250&) = delete;

  // Takes the line; without one (null) the UART stays absent and every
  // register reads FFh. Returns present().
  bool open(std::unique_ptr<Line> line);
  // Writes what is still buffered (for at most flushBudget), then gives
  // the line up (its settings and flags put back, its own fds closed).
  void close(std::chrono::milliseconds flushBudget = kCloseFlushBudget);
  bool present() const { return present_; }

  // Register access; offset 0..7 from the base address.
  std::uint8_t read(int offset);
  void write(int offset, std::uint8_t value);

  // The caller is gone: carrier drops and output is discarded.
  void hangUp();
  bool hungUp() const { return hungUp_; }

  // Registers the UART's read and write watches with the loop; close()
  // takes them off again.
  void attach(EventLoop& loop);

  // True when the modem inputs are a device's lines, which are only read
  // (TIOCMGET) when the driver reads MSR: a change shows when the driver
  // looks, never by itself. Every other change raises the interrupt.
  bool modemLinesPolled() const { return present_ && line_ != nullptr && line_->hasModemLines(); }

  int irq() const { return irq_; }
  void setIrq(int irq) { irq_ = irq; }
  long bitsPerSecond() const;
  LineFormat format() const;
  // Bytes handed over by the driver and not yet written to the line.
  std::size_t pendingOutput() const { return outBuf_.size() + (line_ ? line_->pending() : 0); }

  // What the loop's dispatch does: moves bytes for the given poll events of
  // the read and the write fd, then delivers interrupt requests.
  void pump(short readEvents, short writeEvents);

  // The read side as an EventSource: POLLIN while the input buffer has
  // room; deadline "now" while an interrupt request waits for delivery.
  int pollFd() const override { return line_ ? line_->readFd() : -1; }
  short pollEvents() const override;
  std::optional<std::chrono::nanoseconds> deadline() const override;
  void dispatch(short revents, std::chrono::nanoseconds now) override;

 private:
  // The write side: POLLOUT while output is buffered.
  class TxWatch : public EventSource {
   public:
    explicit TxWatch(Uart8250& uart) : uart_(uart) {}
    int pollFd() const override { return uart_.line_ ? uart_.line_->writeFd() : -1; }
    short pollEvents() const override;
    void dispatch(short revents, std::chrono::nanoseconds now) override;

   private:
    Uart8250& uart_;
  };

  void resetRegisters();
  bool dlab() const { return (lcr_ & hw::uart8250::lcr::kDlab) != 0; }
  bool loopback() const { return (mcr_ & hw::uart8250::mcr::kLoop) != 0; }
  std::uint16_t divisor() const { return static_cast<std::uint16_t>(dlm_ << 8 | dll_); }

  std::uint8_t readRbr();
  std::uint8_t readIir();
  std::uint8_t readLsr() const;
  std::uint8_t readMsr();
  void writeThr(std::uint8_t value);
  void writeIer(std::uint8_t value);
  void writeLcr(std::uint8_t value);
  void writeMcr(std::uint8_t value);

  bool thrEmpty() const { return outBuf_.size() < kOutputBufferSize; }
  bool txIdle() const;
  bool outputWaiting() const;
  std::uint8_t identify() const;
  bool interruptOutput() const;
  void updateIrq();
  void deliverInterrupts();

  void pushInput(char byte);
  void loadNextByte();
  void pumpInput();
  void pumpOutput();
  void flushForClose(std::chrono::milliseconds budget);
  void dropOutput();

  std::uint8_t currentModemLines();
  void updateModemStatus();
  void driveModemLines();
  void applyLineSettings();

  Sys& sys_;
  const hw::Clock& clock_;
  HostInterruptController& pic_;
  int irq_;
  TxWatch txWatch_{*this};
  EventLoop* loop_ = nullptr;

  // Line side.
  bool present_ = false;
  std::unique_ptr<Line> line_;
  bool hungUp_ = false;
  std::array<char, kInputBufferSize> inBuf_{};
  std::size_t inHead_ = 0;
  std::size_t inCount_ = 0;
  std::string outBuf_;
  int modemBits_ = 0;  // TIOCM_* bits from the last poll of a serial device
  std::chrono::nanoseconds lastModemPoll_{};
  bool modemPolled_ = false;
  std::uint8_t drivenMcr_ = 0;     // DTR/RTS as last set on the device
  std::uint32_t appliedLine_ = 0;  // divisor and LCR format last applied

  // Registers.
  std::uint8_t rbr_ = 0;
  bool dataReady_ = false;
  std::uint8_t ier_ = 0, lcr_ = 0x03, mcr_ = 0, scratch_ = 0, dll_ = 12, dlm_ = 0;
  std::uint8_t msrLines_ = 0;  // bits 4..7
  std::uint8_t msrDelta_ = 0;  // bits 0..3
  bool threPending_ = false;

  // Interrupt request to the controller.
  bool irqLine_ = false;     // the UART's interrupt output as last seen
  bool irqRequest_ = false;  // a rising edge not yet delivered
  long accesses_ = 0;        // register accesses, to see whether a handler serviced us
};

}  // namespace lowio::host
