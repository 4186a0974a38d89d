// The process-wide set of hardware interfaces the library runs on.
//
// main() installs the Linux implementations once; tests install fakes.
// Layers above lowio/hw reach the machine only through platform().
#pragma once

#include "lowio/hw/clock.h"
#include "lowio/hw/event_wait.h"
#include "lowio/hw/keyboard.h"
#include "lowio/hw/machine.h"
#include "lowio/hw/video_memory.h"

namespace lowio::hw {

struct Platform {
  Clock* clock = nullptr;
  EventWait* wait = nullptr;
  Keyboard* keyboard = nullptr;
  LocalConsole* console = nullptr;
  VideoMemory* video = nullptr;
  Speaker* speaker = nullptr;
  Bios* bios = nullptr;
  Dos* dos = nullptr;
  PortIo* io = nullptr;
  InterruptController* pic = nullptr;
  ExitHooks* exitHooks = nullptr;
  SerialLines* lines = nullptr;
};

// The installed platform. Every member is non-null once installed.
Platform& platform();
void installPlatform(const Platform& p);

}  // namespace lowio::hw
