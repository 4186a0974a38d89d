// Opening the caller's serial port, and the Linux ways of putting a line
// behind it.
//
// The door talks to the caller through the serial driver's port
// `commPort`. On Linux the platform decides which line stands behind a
// UART base address: by default the machine's serial device, with LINE=path
// a given tty device, with STDIO the program's own standard input and
// output (a BBS that runs the door on a telnet or ssh connection), or an
// fd the BBS left open (caller_line.h), with telnet as the session says.
// The line is attached at the port's base address just before the port
// opens.
#pragma once

#include <cstdint>
#include <string>

#include "door/core/door_session.h"

namespace door {

// The driver's speed code for a connection speed: speeds above 32,767
// bit/s are written as minus the speed / 100; any other speed passes its
// low 16 bits.
int speedCodeFor(std::int32_t baudRate);
// True when the serial driver accepts the code (its speed table).
bool driverAcceptsSpeed(int speedCode);

struct LineFormat {
  int parity = 0;
  int stopBits = 0;
  int dataBits = 0;
};
// 7 data bits: even parity, 1 stop bit; 8: no parity, 1 stop bit; any
// other value gives 0, 0, 0, which the driver refuses.
LineFormat lineFormatFor(float dataBits);

// A caller on standard input and output or on an inherited handle is
// remote whatever the drop file says: port 1 when the file names none, the
// speed the file names when the driver takes it, else 38400.
void applyRemoteCaller(DoorSession& s, std::int32_t namedSpeed);

}  // namespace door
