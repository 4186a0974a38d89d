#include "lowio/linux/bios_dos.h"

namespace lowio::host {

// Negative values make no sense as counts; they are kept at 0.
void HostDos::setSharingRetry(int retries, int delay) {
  retry_.retries = retries > 0 ? retries : 0;
  retry_.delay = delay > 0 ? delay : 0;
}

}  // namespace lowio::host
