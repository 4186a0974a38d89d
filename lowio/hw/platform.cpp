/*
 * Keeps a copy of the interface pointers, not the objects behind them; installPlatform must run
 * before platform(), which otherwise aborts.
 */
#include "lowio/hw/platform.h"

#include <cstdio>
#include <cstdlib>

namespace lowio::hw {

namespace {
Platform g_platform;
bool g_installed = false;
}  // namespace

Platform& platform() {
  if (!g_installed) {
    std::fputs("internal error: no platform installed\n", stderr);
    std::abort();
  }
  return g_platform;
}

void installPlatform(const Platform& p) {
  g_platform = p;
  g_installed = true;
}

}  // namespace lowio::hw
