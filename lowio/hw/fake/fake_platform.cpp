/*
 * Simulates the platform in memory, so that tests decide when time passes, keys arrive and
 * interrupts fire. Time moves in the waits: waitFor jumps the clock to the next scheduled event or
 * to its deadline instead of sleeping. Port accesses go to attached device callbacks, and
 * interrupts and ticks are direct calls through the vector table. File locking is the exception,
 * as it takes real locks while its waiting runs on the installed clock. install() must run before
 * code that reaches these parts through platform().
 */
#include "lowio/hw/fake/fake_platform.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace lowio::hw::fake {

namespace {
constexpr long long kSecond = 1'000'000'000LL;

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leapYear(y) ? 29 : days[m - 1];
}
}  // namespace

// Adds the whole seconds since setWallTime to the base and carries into the date. From 23:59:30,
// 45 seconds later is 86370 + 45 = 86415: one day and 15 seconds, so 00:00:15 on the next day.
WallTime FakeClock::wallTime() const {
  WallTime t = base_;
  long long secs = (now_ - baseAt_).count() / kSecond;
  long long total = t.secondsSinceMidnight() + secs;
  long long days = total / 86400;
  total %= 86400;
  t.hour = static_cast<int>(total / 3600);
  t.minute = static_cast<int>(total / 60 % 60);
  t.second = static_cast<int>(total % 60);
  for (; days > 0; --days) {
    if (++t.day > daysInMonth(t.year, t.month)) {
      t.day = 1;
      if (++t.month > 12) {
        t.month = 1;
        ++t.year;
      }
    }
  }
  return t;
}

void FakeClock::setWallTime(const WallTime& t) {
  base_ = t;
  baseAt_ = now_;
}

// Runs at most one event per call, so callers get to re-check their conditions after each. The
// hook runs before the deadline is taken, so time it lets pass is not deducted from maxWait.
void FakeEventWait::waitFor(std::chrono::nanoseconds maxWait) {
  ++waits;
  if (onEveryWait) onEveryWait();
  const auto deadline = clock_.monotonic() + std::max(maxWait, std::chrono::nanoseconds(0));
  if (!events_.empty() && events_.begin()->first <= deadline) {
    auto it = events_.begin();
    clock_.advanceTo(it->first);
    // Taken out of the queue before it runs, because the action may itself schedule events or wait
    // again.
    auto action = std::move(it->second);
    events_.erase(it);
    action();
    return;
  }
  clock_.advanceTo(deadline);
}

void FakeEventWait::at(std::chrono::nanoseconds when, std::function<void()> action) {
  events_.emplace(when, std::move(action));
}

int FakeDos::lockWholeFile(int fd, std::chrono::nanoseconds budget, LockWait /*wait*/) {
  ++lockCalls;
  if (beforeLock) beforeLock();
  const auto deadline = platform().clock->monotonic() + budget;
  for (;;) {
    // The zeroed fields matter: a length of 0 reaches to the end of the file however it grows, and
    // open-file-description locks require a process id of 0.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
    const int err = errno;
    // These two mean that someone else holds the lock; any other error is returned at once, as
    // waiting would not cure it.
    if (err != EAGAIN && err != EACCES) return err;
    const auto now = platform().clock->monotonic();
    if (now >= deadline) return EAGAIN;
    // Waits in steps of at most 100 ms, in which a scheduled event can release the lock. The
    // attempt comes before the deadline check, so a budget of 0 still tries once.
    platform().wait->waitFor(std::min<std::chrono::nanoseconds>(std::chrono::milliseconds(100), deadline - now));
  }
}

std::string FakeKeyboard::readKey() {
  if (keys_.empty()) return {};
  std::string k = std::move(keys_.front());
  keys_.pop_front();
  return k;
}

void FakeKeyboard::type(const std::string& keys) {
  for (char c : keys) keys_.emplace_back(1, c);
}

// The colour marker is written only on a change, so expected output holds one marker per run of
// text in the same colour.
void FakeConsole::write(std::string_view text, int colour) {
  if (colour != lastColour_) {
    output += "<c:" + std::to_string(colour) + ">";
    lastColour_ = colour;
  }
  output += text;
}

std::string FakeConsole::readLine(std::size_t maxLength) {
  if (lines.empty()) return {};
  std::string l = std::move(lines.front());
  lines.pop_front();
  if (l.size() > maxLength) l.resize(maxLength);
  output += l + "\r\n";
  return l;
}

std::uint8_t FakePortIo::in(std::uint16_t port) {
  for (auto& d : devices_)
    if (port >= d.first && port <= d.last) return d.read(port);
  return 0xFF;
}

void FakePortIo::out(std::uint16_t port, std::uint8_t value) {
  for (auto& d : devices_)
    if (port >= d.first && port <= d.last) return d.write(port, value);
}

void FakePortIo::attach(std::uint16_t first, std::uint16_t last, Reader r, Writer w) {
  devices_.push_back({first, last, std::move(r), std::move(w)});
}

void FakeInterruptController::raise(int irq) {
  // An interrupt on a masked line is dropped, not kept for the time of unmasking.
  if (masked_.at(irq)) return;
  const std::uint8_t v = vectorOfIrq(irq);
  if (vectors_[v]) vectors_[v](v);
}

void FakeInterruptController::setVector(std::uint8_t n, Handler h) {
  // A handler must therefore be installed before its demand is set; the other way round the demand
  // is lost. Setting the same handler again keeps it.
  if (n == kTickVector && h != vectors_[n]) demand_ = nullptr;  // a new tick handler asks for itself
  vectors_[n] = h;
}

void FakeInterruptController::tick() {
  // Counted before the call, so the handler already sees this tick in the count.
  ++ticks_;
  if (vectors_[kTickVector]) vectors_[kTickVector](kTickVector);
}

std::optional<std::int64_t> FakeInterruptController::ticksUntilDemand() const {
  if (!vectors_[kTickVector] || !demand_) return std::nullopt;
  const std::optional<std::int64_t> due = demand_();
  if (!due) return std::nullopt;
  return std::max<std::int64_t>(0, *due - ticks_);
}

void FakeExitHooks::runAll() {
  // Emptied before anything runs, so a second runAll finds nothing and a cleanup that changes the
  // list cannot disturb the loop. The last registered runs first.
  auto list = std::move(cleanups);
  cleanups.clear();
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (*it) (*it)();
}

// The platform gets pointers to this object's own members, so the object must outlive their use.
void FakePlatform::install() {
  Platform p;
  p.clock = &clock;
  p.wait = &wait;
  p.keyboard = &keyboard;
  p.console = &console;
  p.video = &video;
  p.speaker = &speaker;
  p.bios = &bios;
  p.dos = &dos;
  p.io = &io;
  p.pic = &pic;
  p.exitHooks = &exitHooks;
  p.lines = &lines;
  installPlatform(p);
}

}  // namespace lowio::hw::fake
