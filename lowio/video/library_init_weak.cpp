// Stand-in for the library's one-time initialisation, for programs that
// link the windows without the serial driver. The serial driver's own
// definition replaces it wherever both are linked.
#include "lowio/serial/serial.h"

__attribute__((weak)) void lowio::libraryInit() {}
