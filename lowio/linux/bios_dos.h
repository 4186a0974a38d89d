// What the BIOS and DOS answer on Linux.
//
// HostBios describes the machine the door is told it runs on: a colour
// 80x25 text screen (equipment word 0020h, so the door picks the colour
// video segment), an EGA-class adapter, 80 columns, no PS/2 model (the
// machine-model query fails, so the driver keeps the standard port table)
// and the four standard serial base addresses 3F8h, 2F8h, 3E8h, 2E8h.
// Those are listed whether or not a device stands behind them: whether a
// UART answers is found by the driver's own look at LSR, through the port
// space (HostPortIo), which also knows lines attached at run time.
//
// HostDos: file sharing always works (fcntl locks, also over NFS and
// FUSE file systems), so shareInstalled() is true. The sharing retry
// setting is only recorded; code that waits for a locked file takes its
// budget from it (the score file: delay x 100 ms x retries x 4, so 4 s with
// the door's 5 and 2). No multitasker is present (version 0, asked for once
// by the door) and there is no shadow video segment.
//
// lockWholeFile takes an open-file-description lock (F_OFD_SETLK). When
// another node holds it, the door queues for it rather than trying again
// now and then (which lets a steady stream of other nodes starve it): a
// helper thread, with every signal blocked, sleeps in F_OFD_SETLKW on a
// duplicate of the descriptor (the same open file, so the lock it gets is
// the door's) and then signals an eventfd. The door meanwhile waits in the
// event loop as in any pause (signals, the caller's line and an attached
// console are served) until the eventfd or the budget; a quiet wait polls
// the eventfd alone (a request to end stays noted for the loop). When the budget
// runs out first the helper is left behind: the door closes the file, and
// if the lock is granted later the helper's close of the last descriptor
// gives it straight back. The door never depends on the file system
// interrupting a blocked lock request (FUSE and NFS may not). A kernel
// without OFD locks (EINVAL) gets classic process locks tried every 100 ms.
#pragma once

#include <chrono>

#include "lowio/hw/clock.h"
#include "lowio/hw/machine.h"

namespace lowio::host {

class EventLoop;

class HostBios : public hw::Bios {
 public:
  std::uint16_t equipmentWord() override { return 0x0020; }
  std::array<std::uint16_t, 4> serialBaseAddresses() override { return {0x3F8, 0x2F8, 0x3E8, 0x2E8}; }
  std::optional<MachineModel> machineModel() override { return std::nullopt; }
  std::uint16_t screenColumns() override { return 80; }
  bool egaPresent() override { return true; }
};

class HostDos : public hw::Dos {
 public:
  // Without a loop (tests, tools) every lock wait is a quiet one.
  HostDos() = default;
  HostDos(EventLoop& loop, const hw::Clock& clock) : loop_(&loop), clock_(&clock) {}

  bool shareInstalled() override { return true; }
  void setSharingRetry(int retries, int delay) override;
  SharingRetry sharingRetry() const override { return retry_; }
  int lockWholeFile(int fd, std::chrono::nanoseconds budget, LockWait wait) override;
  int multitaskerVersion() override { return 0; }
  std::uint16_t shadowVideoSegment() override { return 0; }

 private:
  std::chrono::nanoseconds now() const;
  int queueForLock(int fd, std::chrono::nanoseconds budget, LockWait wait);
  int pollClassicLock(int fd, std::chrono::nanoseconds budget, LockWait wait);
  // Waits until fd is readable or the monotonic deadline; true when readable.
  bool waitReadable(int fd, std::chrono::nanoseconds deadline, LockWait wait);
  void pause(std::chrono::nanoseconds d, LockWait wait);

  SharingRetry retry_;
  EventLoop* loop_ = nullptr;
  const hw::Clock* clock_ = nullptr;
};

}  // namespace lowio::host
