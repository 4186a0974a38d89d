// The messages between a headless door and an attached sysop console
// (`NAME --attach`, `NAME --nodes`), and how they are framed on the
// node's Unix-domain stream socket. Pure: no sockets, no terminal.
//
// Frame: a 4-byte little-endian length L (1..limit), then L bytes: one type
// byte and the payload. Integers in payloads are little-endian; a text is a
// 2-byte length and its bytes. A reader takes bytes as they come (any
// split), hands out whole frames, and stops for good at a frame that is
// longer than its limit or has length 0: the peer is broken or hostile and
// the connection is closed. A frame whose payload does not decode is
// refused the same way by the decoders (std::nullopt); an unknown type is
// ignored by the receivers, so either side may learn new messages later.
//
// Door to console:
//   Welcome  protocol version, role (keyboard or watcher), node number;
//            sent again whenever the console's role changes (the keyboard
//            passed to it, or taken from it)
//   Refused  a text saying why the console cannot attach
//   Screen   the cursor, then runs of changed cells (row, column,
//            attribute, the CP437 bytes); never control bytes for the
//            terminal, only cell contents, which the console draws as glyphs
//   Bell     the local bell sounded
//   Shell    run the sysop's shell in your terminal (only after F5 was sent)
//   EndShell the caller hung up while the shell runs: hang it up now, the
//            door is closing
//   Status   node, caller, minutes left, activity, since when
//   Goodbye  the door is ending, with a text
// Console to door:
//   Hello       protocol version and what the console wants (keyboard,
//               watch only, status only)
//   Key         one PC key string (one byte, or NUL + scan code)
//   ShellEnded  the sysop left the shell
//   Taken       a Screen update (or Ping) was received and applied
//
// Flow control. Keys: the door stops reading a console's socket while the
// keys it already took wait unread (a bounded queue), so the socket's
// buffer fills and pushes back on the console, which queues its keys and
// sends them as the socket takes them; no key is ever dropped on the way.
// Screens: the door sends a console its next update only after the console
// said Taken for the last one, so a console that stops reading costs the
// door nothing, and one that has said nothing for some seconds has
// stopped reading (see attach_server.h for what that costs it). A Screen
// without runs is a ping: it asks for a Taken and changes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lowio/linux/cp437.h"

namespace lowio::host::attach {

inline constexpr std::uint8_t kProtocolVersion = 2;
inline constexpr std::size_t kHeaderBytes = 4;
// Largest frame body each side accepts. A whole-screen update is below
// 25 * (4 + 80 + 4 * 80) bytes; everything a console sends is tiny.
inline constexpr std::size_t kMaxDoorFrame = 64 * 1024;
inline constexpr std::size_t kMaxConsoleFrame = 256;
inline constexpr std::size_t kMaxText = 200;

enum class Type : std::uint8_t {
  // door to console
  Welcome = 'W',
  Refused = 'R',
  Screen = 'S',
  Bell = 'B',
  Shell = 'X',
  Status = 'I',
  Goodbye = 'G',
  EndShell = 'Z',
  // console to door
  Hello = 'H',
  Key = 'K',
  ShellEnded = 'E',
  Taken = 'T',
};

struct Frame {
  Type type{};
  std::string payload;
};

// Appends one frame to out.
void appendFrame(std::string& out, Type type, std::string_view payload);
std::string frame(Type type, std::string_view payload = {});

// Splits a byte stream into frames.
class FrameReader {
 public:
  explicit FrameReader(std::size_t maxFrame) : maxFrame_(maxFrame) {}
  // Takes more bytes of the stream; false once the stream is broken (then
  // nothing more is taken).
  bool feed(std::string_view bytes);
  // The next whole frame, if one has arrived.
  std::optional<Frame> next();
  // Whether next() would hand out a frame now.
  bool ready() const;
  bool broken() const { return broken_; }

 private:
  std::size_t maxFrame_;
  std::string buffer_;
  std::size_t start_ = 0;
  bool broken_ = false;
};

// ---- messages ----------------------------------------------------------

enum class Role : std::uint8_t { Keyboard = 1, Watcher = 2, StatusOnly = 3 };

struct Hello {
  std::uint8_t version = kProtocolVersion;
  Role wants = Role::Keyboard;
};

struct Welcome {
  std::uint8_t version = kProtocolVersion;
  Role role = Role::Keyboard;
  int node = 0;
};

struct CursorState {
  int row = 0;  // 0-based screen coordinates
  int col = 0;
  bool visible = true;
  bool operator==(const CursorState&) const = default;
};

struct CellRun {
  int row = 0;  // 0..24
  int col = 0;  // 0..79
  std::uint8_t attr = 0x07;
  std::string bytes;  // 1..80 - col cells
  bool operator==(const CellRun&) const = default;
};

struct ScreenUpdate {
  CursorState cursor;
  std::vector<CellRun> runs;
};

struct Status {
  int node = 0;
  std::string caller;
  int minutesLeft = 0;
  std::string activity;  // "starting", "menu", "round", "chat", "shell"
  std::string since;     // the door's time of day the activity began, "HH:MM"
  bool sysopAttached = false;
};

std::string encode(const Hello& m);
std::string encode(const Welcome& m);
std::string encode(const ScreenUpdate& m);
std::string encode(const Status& m);
// Refused and Goodbye carry a text; Key carries the key string.
std::string encodeText(std::string_view text);

std::optional<Hello> decodeHello(std::string_view payload);
std::optional<Welcome> decodeWelcome(std::string_view payload);
std::optional<ScreenUpdate> decodeScreen(std::string_view payload);
std::optional<Status> decodeStatus(std::string_view payload);
std::optional<std::string> decodeText(std::string_view payload);
// A PC key string: one byte, or NUL and a scan code.
std::optional<std::string> decodeKey(std::string_view payload);

// Text from the other side made safe to print on a terminal: control
// bytes become '?', bytes 80h-FFh their CP437 glyph as `glyphs` shows it
// (by default as the sysop's terminal does, sysopTerminalGlyphs), at most
// kMaxText characters.
std::string printable(std::string_view text, const TerminalGlyphs& glyphs = sysopTerminalGlyphs());

}  // namespace lowio::host::attach
