// The thin "hardware" interface of the low-level library.
//
// Everything the serial driver, the windows and the door need from the
// machine comes through these small interfaces; lowio/linux implements
// them on POSIX and lowio/hw/fake implements them for tests. Above this
// line there is no system call and no terminal library.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lowio/hw/callback.h"
#include "lowio/hw/pc_vectors.h"

namespace lowio::hw {

// I/O port space: the UART registers (base + 0 .. base + 6). Reading an
// address where no UART answers gives FFh, as an empty ISA bus does.
class PortIo {
 public:
  virtual ~PortIo() = default;
  virtual std::uint8_t in(std::uint16_t port) = 0;
  virtual void out(std::uint16_t port, std::uint8_t value) = 0;
  // True when the UART at `base` raises its interrupt on line `irq` for
  // every change the driver has to see (a received byte, the transmitter
  // becoming free, any change of a modem input), so polling it finds
  // nothing new. A real UART is not trusted that far: it can lose an
  // interrupt, and a UART whose modem inputs are only read on request, or
  // that is wired to another line, needs the driver's watchdog.
  virtual bool reportsEveryChange(std::uint16_t /*base*/, int /*irq*/) { return false; }
};

// Interrupt controller and vector table. Vectors are numbered as on a PC
// (pc_vectors.h): 08h + IRQ for IRQ 0..7, 70h + IRQ - 8 for IRQ 8..15, 1Ch
// for the user timer tick. The platform calls an installed handler when its source is
// ready and its line is unmasked (the tick vector has no mask: while a
// handler other than null is installed at 1Ch it runs 18.2 times a second).
//
// A tick handler that has nothing to do on most ticks can say when it next
// needs to run: with a demand function set, the platform calls the handler
// only on the tick the demand names (or later, when the program was busy),
// and whenever it wakes for something else after ticks have passed; the
// handler works out from tickCount() how many ticks went by since its last
// call. With no tick demanded the program sleeps until something else wakes
// it. Installing another handler at 1Ch drops the demand.
class InterruptController {
 public:
  // Handlers and the demand may carry their object (see callback.h).
  using Handler = Callback<void(std::uint8_t vector)>;
  // The tick count at which the tick handler must run next; nullopt when
  // no tick needs it.
  using TickDemand = Callback<std::optional<std::int64_t>()>;

  virtual ~InterruptController() = default;
  virtual void mask(int irq) = 0;
  virtual void unmask(int irq) = 0;
  virtual bool masked(int irq) const = 0;
  // End of interrupt for the line (20h to the PIC).
  virtual void acknowledge(int irq) = 0;
  virtual Handler vector(std::uint8_t number) const = 0;
  virtual void setVector(std::uint8_t number, Handler handler) = 0;
  // CLI / STI. Single-threaded platforms only keep the nesting honest.
  virtual void disable() = 0;
  virtual void enable() = 0;
  // Ticks that have fallen since the handler at 1Ch was installed, as of
  // the handler's call (it only ever takes differences).
  virtual std::int64_t tickCount() const = 0;
  virtual void setTickDemand(TickDemand demand) = 0;
};

// What the BIOS data area and configuration calls answer.
class Bios {
 public:
  struct MachineModel {
    std::uint8_t model;
    std::uint8_t submodel;
  };
  virtual ~Bios() = default;
  virtual std::uint16_t equipmentWord() = 0;                       // 0040:0010
  virtual std::array<std::uint16_t, 4> serialBaseAddresses() = 0;  // 0040:0000
  virtual std::optional<MachineModel> machineModel() = 0;          // INT 15h C0h
  virtual std::uint16_t screenColumns() = 0;                       // 0040:004A
  virtual bool egaPresent() = 0;                                   // INT 10h 12h
};

// The operating-system services the door asks about at start-up and close.
class Dos {
 public:
  struct SharingRetry {
    int retries = 3;
    int delay = 1;
  };
  virtual ~Dos() = default;
  virtual bool shareInstalled() = 0;
  virtual void setSharingRetry(int retries, int delay) = 0;
  virtual SharingRetry sharingRetry() const = 0;
  // How a lock wait passes its time: in the program's one wait, serving
  // signals, the caller's line and the console as any pause does (and
  // ending there when the door is asked to end), or quietly, serving
  // nothing (for short waits inside other work, such as the log's).
  enum class LockWait { Serving, Quiet };
  // Takes an exclusive lock on the whole file open as `fd`, held by that
  // open file (closing it lets go), waiting in turn behind whoever holds it
  // for at most `budget`. 0 once held; otherwise the errno: EAGAIN when it
  // was still held elsewhere after the budget. After a failure the caller
  // closes the file (a wait still queued elsewhere then lets go too).
  virtual int lockWholeFile(int fd, std::chrono::nanoseconds budget, LockWait wait) = 0;
  // Multitasker version (0 = none) and its shadow video segment.
  virtual int multitaskerVersion() = 0;
  virtual std::uint16_t shadowVideoSegment() = 0;
};

// The PC speaker.
class Speaker {
 public:
  enum class Kind { TwoTone, BiosBell };
  virtual ~Speaker() = default;
  virtual void bell(Kind kind) = 0;
};

// The local console as DOS gives it to a program: teletype output at the
// console cursor and buffered line input. Used only for the start-up
// messages and the LOCAL log-on questions, before the door's own output
// path runs. Colours are PC attributes (0..15 foreground on black).
class LocalConsole {
 public:
  virtual ~LocalConsole() = default;
  virtual void clear() = 0;
  virtual void write(std::string_view text, int colour) = 0;
  // Reads one line with echo and backspace editing; returns it without the
  // line end. Returns what was typed so far when no keyboard is attached.
  virtual std::string readLine(std::size_t maxLength) = 0;
  // A line for the sysop that is not drawn (the door log's notes): written
  // on standard error at once when no local screen is shown, otherwise
  // kept and written there once the terminal is given back.
  virtual void report(std::string_view line) = 0;
};

// How the program's end is tied to cleanup. A child program (the sysop's
// shell) is a process of its own and never ends this one, so nothing here
// needs to tell its end from the program's.
class ExitHooks {
 public:
  using Cleanup = Callback<void()>;
  // Given the name of the request ("SIGTERM", "SIGHUP"...), for the log.
  using TerminateHandler = Callback<void(const char* request)>;
  virtual ~ExitHooks() = default;
  // Runs cleanup once however the process ends (normal exit, closeDoor,
  // fatal error, a signal, an uncaught exception), newest
  // registration first.
  virtual void registerCleanup(Cleanup cleanup) = 0;
  // Takes back every registration equal to cleanup (an object whose
  // cleanup is bound to it does so before it goes away).
  virtual void removeCleanup(Cleanup cleanup) = 0;
  // Called in the foreground when the process is asked to end (SIGTERM,
  // SIGINT, SIGHUP of the terminal, any other signal that would end it);
  // the door closes itself from there. A further request while the handler
  // still runs calls it again from inside. Without a handler the process
  // runs its cleanups and exits with 0.
  virtual void setTerminateHandler(TerminateHandler handler) = 0;
};

// Which line stands behind a UART base address. By default the platform
// maps the standard addresses to the machine's serial devices; the door
// can put a given tty device, its own standard input and output, or a file
// descriptor it inherited from the BBS there.
class SerialLines {
 public:
  // What an inherited file descriptor is.
  // Socket: a connected stream socket; Unconnected: a stream socket that
  // listens or has no peer (never a caller's connection).
  enum class HandleKind { Closed, Socket, Unconnected, Tty, Other };
  // Whether the line speaks telnet: Auto does on a socket and nowhere else.
  enum class Telnet { Auto, On, Off };

  virtual ~SerialLines() = default;
  virtual void attachDevice(std::uint16_t base, const std::string& path) = 0;
  virtual void attachStdio(std::uint16_t base) = 0;
  // An fd the BBS left open for the door: a connected stream socket or a
  // terminal. The door never closes it and leaves the flags it shares with
  // the BBS as found.
  virtual void attachHandle(std::uint16_t base, int fd) = 0;
  virtual HandleKind handleKind(int fd) = 0;
  virtual void setTelnet(std::uint16_t base, Telnet mode) = 0;
  // Wires the UART at base to another IRQ line, as a jumper on the card
  // would (the door's IRQ= override).
  virtual void setIrq(std::uint16_t base, int irq) = 0;
};

}  // namespace lowio::hw
