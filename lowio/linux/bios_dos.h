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
// HostDos: file sharing always works (fcntl locks, also over NFS), so
// shareInstalled() is true. The sharing retry setting is only recorded;
// code that waits for a locked file takes its budget from it (the score
// file tries again every delay x 100 ms, retries x 4 times: up to 4 s with
// the door's 5 and 2). No multitasker is present (version 0, asked for
// once by the door) and there is no shadow video segment.
#pragma once

#include <chrono>

#include "lowio/hw/machine.h"

namespace lowio::host {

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
  bool shareInstalled() override { return true; }
  void setSharingRetry(int retries, int delay) override;
  SharingRetry sharingRetry() const override { return retry_; }
  int multitaskerVersion() override { return 0; }
  std::uint16_t shadowVideoSegment() override { return 0; }

 private:
  SharingRetry retry_;
};

}  // namespace lowio::host
