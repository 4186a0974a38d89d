#include "lowio/linux/uart8250.h"

#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>

namespace lowio::host {

using namespace hw::uart8250;

namespace {

constexpr long kUartClock = 115200;  // bit/s at divisor 1
constexpr short kTroubleEvents = POLLHUP | POLLERR | POLLNVAL;

// MSR line bits of a device's TIOCM_* bits.
std::uint8_t msrLinesOf(int tiocm) {
  std::uint8_t lines = 0;
  if (tiocm & TIOCM_CTS) lines |= msr::kCts;
  if (tiocm & TIOCM_DSR) lines |= msr::kDsr;
  if (tiocm & TIOCM_RNG) lines |= msr::kRi;
  if (tiocm & TIOCM_CAR) lines |= msr::kDcd;
  return lines;
}

// The delta bits an 8250 sets when its modem inputs go from `before` to
// `after`: any change of CTS, DSR and DCD, and only the falling edge of RI.
std::uint8_t msrDeltas(std::uint8_t before, std::uint8_t after) {
  const std::uint8_t changed = before ^ after;
  std::uint8_t delta = 0;
  if (changed & msr::kCts) delta |= msr::kDeltaCts;
  if (changed & msr::kDsr) delta |= msr::kDeltaDsr;
  if ((before & msr::kRi) && !(after & msr::kRi)) delta |= msr::kTrailingRi;
  if (changed & msr::kDcd) delta |= msr::kDeltaDcd;
  return delta;
}

// In loop mode the modem inputs are wired to the modem outputs.
std::uint8_t loopLines(std::uint8_t control) {
  std::uint8_t lines = 0;
  if (control & mcr::kRts) lines |= msr::kCts;
  if (control & mcr::kDtr) lines |= msr::kDsr;
  if (control & mcr::kOut1) lines |= msr::kRi;
  if (control & mcr::kOut2) lines |= msr::kDcd;
  return lines;
}

LineFormat formatOf(std::uint8_t lcr) {
  LineFormat f;
  f.dataBits = 5 + (lcr & 0x03);
  f.stopBits = (lcr & 0x04) ? 2 : 1;
  if (lcr & 0x08) {
    static constexpr LineFormat::Parity kParity[] = {LineFormat::Parity::Odd, LineFormat::Parity::Even,
                                                     LineFormat::Parity::Mark, LineFormat::Parity::Space};
    f.parity = kParity[(lcr >> 4) & 0x03];
  }
  return f;
}

std::uint8_t lcrOf(const LineFormat& f) {
  std::uint8_t lcr = static_cast<std::uint8_t>(std::clamp(f.dataBits, 5, 8) - 5);
  if (f.stopBits == 2) lcr |= 0x04;
  switch (f.parity) {
    case LineFormat::Parity::None: break;
    case LineFormat::Parity::Odd: lcr |= 0x08; break;
    case LineFormat::Parity::Even: lcr |= 0x18; break;
    case LineFormat::Parity::Mark: lcr |= 0x28; break;
    case LineFormat::Parity::Space: lcr |= 0x38; break;
  }
  return lcr;
}

}  // namespace

Uart8250::Uart8250(Sys& sys, const hw::Clock& clock, HostInterruptController& pic, int irq)
    : sys_(sys), clock_(clock), pic_(pic), irq_(irq) {}

Uart8250::~Uart8250() { close(); }

// ---------------------------------------------------------------------------
// Line side: opening and closing

bool Uart8250::open(std::unique_ptr<Line> line) {
  close();
  if (!line) return false;
  line_ = std::move(line);
  resetRegisters();
  present_ = true;
  return true;
}

// Registers start out describing the line as found: its speed, 8N1 (raw
// mode), and DTR/RTS as the device has them (on for lines without modem
// lines), so a driver that saves and later restores MCR leaves them so.
void Uart8250::resetRegisters() {
  const long speed = line_->foundSpeed();
  const std::uint16_t div = static_cast<std::uint16_t>(speed > 0 ? kUartClock / speed : 12);
  dll_ = static_cast<std::uint8_t>(div & 0xFF);
  dlm_ = static_cast<std::uint8_t>(div >> 8);
  lcr_ = lcrOf(LineFormat{});
  appliedLine_ = static_cast<std::uint32_t>(divisor()) << 8 | (lcr_ & lcr::kFormat);
  ier_ = 0;
  scratch_ = 0;
  mcr_ = mcr::kDtr | mcr::kRts;
  if (auto bits = line_->modemLines()) {
    mcr_ = static_cast<std::uint8_t>(((*bits & TIOCM_DTR) ? mcr::kDtr : 0) | ((*bits & TIOCM_RTS) ? mcr::kRts : 0));
    modemBits_ = *bits;
    modemPolled_ = true;
    lastModemPoll_ = clock_.monotonic();
  }
  drivenMcr_ = mcr_;
  hungUp_ = false;
  inHead_ = inCount_ = 0;
  outBuf_.clear();
  rbr_ = 0;
  dataReady_ = false;
  threPending_ = false;
  msrLines_ = currentModemLines();
  msrDelta_ = 0;
  irqLine_ = irqRequest_ = false;
}

void Uart8250::close(std::chrono::milliseconds flushBudget) {
  if (loop_) {
    loop_->remove(this);
    loop_->remove(&txWatch_);
    loop_ = nullptr;
  }
  if (!present_) return;
  flushForClose(flushBudget);
  line_.reset();
  present_ = false;
}

// The driver has handed these bytes over; they are written out before the
// line is given back, within the budget (a hung-up or stuck line gives up).
void Uart8250::flushForClose(std::chrono::milliseconds budget) {
  const auto end = clock_.monotonic() + budget;
  for (int i = 0; i < 10000 && outputWaiting(); ++i) {
    pumpOutput();
    if (!outputWaiting()) return;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock_.monotonic());
    if (left.count() <= 0) return;
    short revents = 0;
    const int r = sys_.pollOne(line_->writeFd(), POLLOUT, static_cast<int>(left.count()), revents);
    if (r == 0 || (r < 0 && errno != EINTR)) return;
  }
}

void Uart8250::attach(EventLoop& loop) {
  loop_ = &loop;
  loop.add(this);
  loop.add(&txWatch_);
}

void Uart8250::hangUp() {
  if (!present_ || hungUp_) return;
  hungUp_ = true;
  dropOutput();
  updateModemStatus();
  updateIrq();
}

// Bytes for a line that is gone are thrown away; a transmitter that was
// held by them is free again, which raises THR-empty.
void Uart8250::dropOutput() {
  const bool wasFull = !thrEmpty();
  outBuf_.clear();
  if (wasFull) threPending_ = true;
}

// ---------------------------------------------------------------------------
// Line side: moving bytes

void Uart8250::pushInput(char byte) {
  if (inCount_ == inBuf_.size()) return;
  inBuf_[(inHead_ + inCount_) % inBuf_.size()] = byte;
  ++inCount_;
  loadNextByte();
}

void Uart8250::loadNextByte() {
  if (dataReady_ || inCount_ == 0) return;
  rbr_ = static_cast<std::uint8_t>(inBuf_[inHead_]);
  inHead_ = (inHead_ + 1) % inBuf_.size();
  --inCount_;
  dataReady_ = true;
}

void Uart8250::pumpInput() {
  if (!present_ || hungUp_ || inCount_ == inBuf_.size()) return;
  std::array<char, kInputBufferSize> chunk;
  const IoOutcome r = line_->read(chunk.data(), inBuf_.size() - inCount_);
  if (r.kind == IoOutcome::Kind::HungUp || r.kind == IoOutcome::Kind::Failed) {
    hangUp();
    return;
  }
  for (std::size_t i = 0; i < r.bytes; ++i) pushInput(chunk[i]);
  updateIrq();
}

void Uart8250::pumpOutput() {
  if (!outputWaiting()) return;
  const bool wasFull = !thrEmpty();
  const IoOutcome r = line_->write(outBuf_);
  outBuf_.erase(0, r.bytes);
  if (r.kind == IoOutcome::Kind::HungUp || r.kind == IoOutcome::Kind::Failed) {
    hangUp();
    return;
  }
  // The holding register just became free: that is the transition that
  // raises the THR-empty interrupt.
  if (wasFull && thrEmpty()) threPending_ = true;
  updateIrq();
}

short Uart8250::pollEvents() const { return present_ && !hungUp_ && inCount_ < inBuf_.size() ? POLLIN : 0; }

short Uart8250::TxWatch::pollEvents() const { return uart_.outputWaiting() ? POLLOUT : 0; }

// Something for the line: the driver's bytes, or the line's own queue
// (telnet refusals, the second half of an escaped byte).
bool Uart8250::outputWaiting() const { return present_ && !hungUp_ && (!outBuf_.empty() || line_->pending() > 0); }

// Nothing left to send; after a hang-up nothing ever will be.
bool Uart8250::txIdle() const { return outBuf_.empty() && (hungUp_ || line_->pending() == 0); }

// A request whose condition has already gone away needs no wake-up; it is
// dropped at the next delivery attempt.
std::optional<std::chrono::nanoseconds> Uart8250::deadline() const {
  if (irqRequest_ && interruptOutput() && pic_.deliverable(irq_)) return std::chrono::nanoseconds(0);
  return std::nullopt;
}

void Uart8250::pump(short readEvents, short writeEvents) {
  if (readEvents & (POLLIN | kTroubleEvents)) pumpInput();
  // Reading may have queued an answer on the line (a telnet refusal).
  if ((writeEvents & (POLLOUT | kTroubleEvents)) || (present_ && line_->pending() > 0)) pumpOutput();
  deliverInterrupts();
}

void Uart8250::dispatch(short revents, std::chrono::nanoseconds) { pump(revents, 0); }

void Uart8250::TxWatch::dispatch(short revents, std::chrono::nanoseconds) { uart_.pump(0, revents); }

// ---------------------------------------------------------------------------
// Interrupt request

std::uint8_t Uart8250::identify() const {
  if ((ier_ & ier::kRx) && dataReady_) return iir::kRx;
  if ((ier_ & ier::kTx) && threPending_) return iir::kTx;
  if ((ier_ & ier::kModem) && msrDelta_ != 0) return iir::kModem;
  return iir::kNone;
}

// OUT2 gates the UART's interrupt onto the bus; in loop mode the chip
// keeps its interrupt to itself.
bool Uart8250::interruptOutput() const {
  return present_ && (mcr_ & mcr::kOut2) && !loopback() && identify() != iir::kNone;
}

void Uart8250::updateIrq() {
  const bool out = interruptOutput();
  if (out && !irqLine_) irqRequest_ = true;
  irqLine_ = out;
}

void Uart8250::deliverInterrupts() {
  for (int i = 0; i < kMaxDeliveries; ++i) {
    if (!irqRequest_) return;
    if (!interruptOutput()) {
      irqRequest_ = false;  // the condition went away before it was taken
      return;
    }
    if (!pic_.deliverable(irq_)) return;  // stays latched until it can be taken
    irqRequest_ = false;
    const long before = accesses_;
    pic_.deliver(irq_);
    if (interruptOutput() && accesses_ != before) irqRequest_ = true;
  }
  // A handler that keeps leaving a condition behind gets no more turns in
  // this pass; the next line event raises it again.
  irqRequest_ = false;
}

// ---------------------------------------------------------------------------
// Registers

std::uint8_t Uart8250::read(int offset) {
  if (!present_) return 0xFF;
  ++accesses_;
  std::uint8_t value = 0xFF;
  switch (offset & 7) {
    case kRbr: value = dlab() ? dll_ : readRbr(); break;
    case kIer: value = dlab() ? dlm_ : ier_; break;
    case kIir: value = readIir(); break;
    case kLcr: value = lcr_; break;
    case kMcr: value = mcr_; break;
    case kLsr: value = readLsr(); break;
    case kMsr: value = readMsr(); break;
    case kScratch: value = scratch_; break;
  }
  updateIrq();
  return value;
}

void Uart8250::write(int offset, std::uint8_t value) {
  if (!present_) return;
  ++accesses_;
  switch (offset & 7) {
    case kThr:
      if (dlab()) dll_ = value;
      else writeThr(value);
      break;
    case kIer:
      if (dlab()) dlm_ = value;
      else writeIer(value);
      break;
    case kIir: break;  // no FIFO control register on an 8250/16450
    case kLcr: writeLcr(value); break;
    case kMcr: writeMcr(value); break;
    case kLsr:
    case kMsr: break;  // read-only
    case kScratch: scratch_ = value; break;
  }
  updateIrq();
}

std::uint8_t Uart8250::readRbr() {
  const std::uint8_t value = rbr_;
  dataReady_ = false;
  loadNextByte();
  return value;
}

std::uint8_t Uart8250::readIir() {
  const std::uint8_t id = identify();
  if (id == iir::kTx) threPending_ = false;
  return id;
}

std::uint8_t Uart8250::readLsr() const {
  std::uint8_t lsr = 0;
  if (dataReady_) lsr |= lsr::kDataReady;
  if (thrEmpty()) lsr |= lsr::kThrEmpty;
  if (txIdle()) lsr |= lsr::kTxEmpty;
  return lsr;
}

std::uint8_t Uart8250::readMsr() {
  updateModemStatus();
  const std::uint8_t value = msrLines_ | msrDelta_;
  msrDelta_ = 0;
  return value;
}

void Uart8250::writeThr(std::uint8_t value) {
  threPending_ = false;
  if (loopback()) {
    pushInput(static_cast<char>(value));
  } else if (!hungUp_) {
    outBuf_.push_back(static_cast<char>(value));
    if (!thrEmpty()) pumpOutput();
  }
  // The byte moved on at once, so the holding register is empty again.
  if (thrEmpty()) threPending_ = true;
}

void Uart8250::writeIer(std::uint8_t value) {
  const bool txWasEnabled = (ier_ & ier::kTx) != 0;
  ier_ = value & ier::kAll;
  // Enabling the THR-empty interrupt while THR is empty raises it.
  if (!txWasEnabled && (ier_ & ier::kTx) && thrEmpty()) threPending_ = true;
}

void Uart8250::writeLcr(std::uint8_t value) {
  const std::uint8_t old = lcr_;
  lcr_ = value;
  if ((old ^ value) & lcr::kBreak) line_->setBreak((value & lcr::kBreak) != 0);
  if (!dlab()) applyLineSettings();
}

void Uart8250::writeMcr(std::uint8_t value) {
  mcr_ = value & mcr::kAll;
  if (!loopback()) driveModemLines();
  updateModemStatus();
}

// ---------------------------------------------------------------------------
// Speed, format and modem lines

long Uart8250::bitsPerSecond() const { return divisor() == 0 ? 0 : kUartClock / divisor(); }

LineFormat Uart8250::format() const { return formatOf(lcr_); }

void Uart8250::applyLineSettings() {
  const std::uint32_t line = static_cast<std::uint32_t>(divisor()) << 8 | (lcr_ & lcr::kFormat);
  if (line == appliedLine_ || divisor() == 0) return;
  appliedLine_ = line;
  line_->applySettings(bitsPerSecond(), format());
}

void Uart8250::driveModemLines() {
  const std::uint8_t changed = (mcr_ ^ drivenMcr_) & (mcr::kDtr | mcr::kRts);
  if (!changed) return;
  auto drive = [&](std::uint8_t bit, int tiocm) {
    if (changed & bit) line_->driveModemLines(tiocm, (mcr_ & bit) != 0);
  };
  drive(mcr::kDtr, TIOCM_DTR);
  drive(mcr::kRts, TIOCM_RTS);
  drivenMcr_ = static_cast<std::uint8_t>((drivenMcr_ & ~(mcr::kDtr | mcr::kRts)) | (mcr_ & (mcr::kDtr | mcr::kRts)));
}

// The modem inputs as they are now. A serial device is asked at most every
// kModemPollInterval; a device that stops answering has gone away.
std::uint8_t Uart8250::currentModemLines() {
  if (loopback()) return loopLines(mcr_);
  if (hungUp_) return 0;
  if (!line_->hasModemLines()) return msr::kDcd | msr::kDsr | msr::kCts;
  const auto now = clock_.monotonic();
  if (!modemPolled_ || now - lastModemPoll_ >= kModemPollInterval) {
    const auto bits = line_->modemLines();
    if (!bits) {
      hungUp_ = true;
      dropOutput();
      return 0;
    }
    modemBits_ = *bits;
    modemPolled_ = true;
    lastModemPoll_ = now;
  }
  return msrLinesOf(modemBits_);
}

void Uart8250::updateModemStatus() {
  const std::uint8_t lines = currentModemLines();
  msrDelta_ |= msrDeltas(msrLines_, lines);
  msrLines_ = lines;
}

}  // namespace lowio::host
