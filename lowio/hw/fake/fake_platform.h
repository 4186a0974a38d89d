// Test doubles for every hardware interface, and a FakePlatform that
// installs them all at once.
//
// Time is simulated: FakeClock only moves when a test advances it, or when
// the code under test waits (FakeEventWait jumps the clock to the earlier
// of its deadline and the next scheduled event). A test that plays out a
// 300-second inactivity limit therefore runs in microseconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lowio/hw/platform.h"

namespace lowio::hw::fake {

class FakeClock : public Clock {
 public:
  std::chrono::nanoseconds monotonic() const override { return now_; }
  WallTime wallTime() const override;

  // Sets the wall clock so that it reads `t` at the current monotonic time.
  void setWallTime(const WallTime& t);
  void advance(std::chrono::nanoseconds d) { now_ += d; }
  void advanceTo(std::chrono::nanoseconds t) {
    if (t > now_) now_ = t;
  }

 private:
  std::chrono::nanoseconds now_{std::chrono::hours(1)};
  WallTime base_{2026, 12, 16, 12, 0, 0};
  std::chrono::nanoseconds baseAt_{std::chrono::hours(1)};
};

// Scheduled actions ("at t = 5 s the caller types X") that fire when the
// code under test waits past their time.
class FakeEventWait : public EventWait {
 public:
  explicit FakeEventWait(FakeClock& clock) : clock_(clock) {}
  void waitFor(std::chrono::nanoseconds maxWait) override;

  void at(std::chrono::nanoseconds when, std::function<void()> action);
  void after(std::chrono::nanoseconds delay, std::function<void()> action) {
    at(clock_.monotonic() + delay, std::move(action));
  }
  // Called on every wait before time moves (e.g. to service a fake UART).
  std::function<void()> onEveryWait;
  int waits = 0;

 private:
  FakeClock& clock_;
  std::multimap<std::chrono::nanoseconds, std::function<void()>> events_;
};

class FakeKeyboard : public Keyboard {
 public:
  std::string readKey() override;
  void type(const std::string& keys);  // one key per character
  void pressExtended(unsigned char scanCode) { keys_.push_back(std::string(1, '\0') + char(scanCode)); }
  bool empty() const { return keys_.empty(); }

 private:
  std::deque<std::string> keys_;
};

class FakeConsole : public LocalConsole {
 public:
  void clear() override { output += "<CLS>"; }
  void write(std::string_view text, int colour) override;
  std::string readLine(std::size_t maxLength) override;
  void report(std::string_view line) override { reported += std::string(line) + "\n"; }

  std::string output;             // everything written, colour changes as <c:N>
  std::string reported;           // every report(), one line each
  std::deque<std::string> lines;  // answers for readLine
 private:
  int lastColour_ = -1;
};

class FakeSpeaker : public Speaker {
 public:
  void bell(Kind) override { ++bells; }
  int bells = 0;
};

class FakeBios : public Bios {
 public:
  std::uint16_t equipmentWord() override { return equipment; }
  std::array<std::uint16_t, 4> serialBaseAddresses() override { return serialBases; }
  std::optional<MachineModel> machineModel() override { return model; }
  std::uint16_t screenColumns() override { return 80; }
  bool egaPresent() override { return true; }

  std::uint16_t equipment = 0x0020;  // colour 80x25
  std::array<std::uint16_t, 4> serialBases{0x3F8, 0x2F8, 0, 0};
  std::optional<MachineModel> model;
};

class FakeDos : public Dos {
 public:
  bool shareInstalled() override { return share; }
  void setSharingRetry(int retries, int delay) override {
    retry = {retries, delay};
    ++retryCalls;
  }
  SharingRetry sharingRetry() const override { return retry; }
  // Tries the real lock every 100 ms of simulated time (the fake wait
  // moves the clock) until the budget has passed.
  int lockWholeFile(int fd, std::chrono::nanoseconds budget, LockWait wait) override;
  int multitaskerVersion() override {
    ++multitaskerQueries;
    return multitasker;
  }
  std::uint16_t shadowVideoSegment() override { return shadowSegment; }

  bool share = true;
  SharingRetry retry;
  int retryCalls = 0;
  int lockCalls = 0;
  // Runs at the start of every lockWholeFile (a test takes another node's
  // lock there).
  std::function<void()> beforeLock;
  int multitasker = 0;
  int multitaskerQueries = 0;
  std::uint16_t shadowSegment = 0;
};

// An I/O bus with devices attached by address range; unclaimed reads give FFh.
class FakePortIo : public PortIo {
 public:
  using Reader = std::function<std::uint8_t(std::uint16_t)>;
  using Writer = std::function<void(std::uint16_t, std::uint8_t)>;
  std::uint8_t in(std::uint16_t port) override;
  void out(std::uint16_t port, std::uint8_t value) override;
  void attach(std::uint16_t first, std::uint16_t last, Reader r, Writer w);
  bool reportsEveryChange(std::uint16_t, int) override { return everyChangeReported; }

  // Whether the attached UARTs count as raising an interrupt for every
  // change (no watchdog needed); off, as for real hardware.
  bool everyChangeReported = false;

 private:
  struct Device {
    std::uint16_t first, last;
    Reader read;
    Writer write;
  };
  std::vector<Device> devices_;
};

class FakeInterruptController : public InterruptController {
 public:
  FakeInterruptController() { masked_.fill(true); }
  void mask(int irq) override { masked_.at(irq) = true; }
  void unmask(int irq) override { masked_.at(irq) = false; }
  bool masked(int irq) const override { return masked_.at(irq); }
  void acknowledge(int) override { ++acks; }
  Handler vector(std::uint8_t n) const override { return vectors_[n]; }
  void setVector(std::uint8_t n, Handler h) override;
  void disable() override { ++depth; }
  void enable() override { --depth; }
  std::int64_t tickCount() const override { return ticks_; }
  void setTickDemand(TickDemand demand) override { demand_ = demand; }

  // Runs the handler of an IRQ line as the hardware would.
  void raise(int irq);
  // Counts one tick and runs the tick vector (1Ch), demanded or not.
  void tick();
  // Counts n ticks without running the handler, as a platform that sleeps
  // through undemanded ticks does; the next tick() delivers them all.
  void passTicks(std::int64_t n) { ticks_ += n; }
  // The tick the handler asks for, relative to now (0 = this one is
  // overdue), or nullopt when it asks for none.
  std::optional<std::int64_t> ticksUntilDemand() const;

  int acks = 0;
  int depth = 0;

 private:
  std::array<bool, kIrqLines> masked_{};
  std::array<Handler, 256> vectors_{};
  std::int64_t ticks_ = 0;
  TickDemand demand_;
};

class FakeExitHooks : public ExitHooks {
 public:
  void registerCleanup(Cleanup c) override { cleanups.push_back(c); }
  // A taken-back cleanup leaves an empty entry, so a list being run keeps
  // its order.
  void removeCleanup(Cleanup c) override {
    for (Cleanup& entry : cleanups)
      if (entry == c) entry = nullptr;
  }
  void setTerminateHandler(TerminateHandler h) override { terminateHandler = h; }
  void runAll();

  std::vector<Cleanup> cleanups;
  TerminateHandler terminateHandler;
};

class FakeSerialLines : public SerialLines {
 public:
  void attachDevice(std::uint16_t base, const std::string& path) override { devices[base] = path; }
  void attachStdio(std::uint16_t base) override { devices[base] = "<stdio>"; }
  void attachHandle(std::uint16_t base, int fd) override { devices[base] = "<fd " + std::to_string(fd) + ">"; }
  HandleKind handleKind(int fd) override {
    auto it = handles.find(fd);
    return it == handles.end() ? HandleKind::Closed : it->second;
  }
  void setTelnet(std::uint16_t base, Telnet mode) override { telnet[base] = mode; }
  void setIrq(std::uint16_t base, int irq) override { irqs[base] = irq; }
  std::map<std::uint16_t, std::string> devices;
  std::map<std::uint16_t, int> irqs;
  std::map<std::uint16_t, Telnet> telnet;
  std::map<int, HandleKind> handles;  // what handleKind() answers; Closed for the rest
};

// Owns one of each fake and installs them as the process platform.
struct FakePlatform {
  FakeClock clock;
  FakeEventWait wait{clock};
  FakeKeyboard keyboard;
  FakeConsole console;
  VideoMemory video;
  FakeSpeaker speaker;
  FakeBios bios;
  FakeDos dos;
  FakePortIo io;
  FakeInterruptController pic;
  FakeExitHooks exitHooks;
  FakeSerialLines lines;

  FakePlatform() { install(); }
  void install();
};

}  // namespace lowio::hw::fake
