/*
 * Turns attach messages into bytes and back without touching a socket. The encoders lay their
 * fields out in a fixed order and, except for encodeText, wrap the result in a frame. In the other
 * direction FrameReader gathers stream bytes, checks headers as they arrive and hands out frames,
 * whose payloads the decoders then read in the same field order. Most decoders read through a
 * Cursor whose failure sticks, so they can read several fields and test ok() once before trusting
 * any of them.
 */
#include "lowio/linux/attach_protocol.h"

#include "lowio/linux/cp437.h"

namespace lowio::host::attach {

namespace {

constexpr int kRows = 25;
constexpr int kColumns = 80;

void putU8(std::string& out, unsigned v) { out += static_cast<char>(v & 0xFF); }

void putLe(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Cuts the text to kMaxText without telling the caller, which keeps its length within the 2-byte
// prefix and within what Cursor::text() accepts.
void putText(std::string& out, std::string_view text) {
  if (text.size() > kMaxText) text = text.substr(0, kMaxText);
  putLe(out, text.size(), 2);
  out += text;
}

// Reads a payload front to back; any read past the end marks it bad.
class Cursor {
 public:
  explicit Cursor(std::string_view data) : data_(data) {}
  bool ok() const { return ok_; }
  bool atEnd() const { return pos_ == data_.size(); }

  // take() has already moved pos_ past the field, so the bytes are picked up behind it. For
  // example 2C 01 gives 0x2C + (0x01 << 8) = 300. A failed read gives 0, which is also a valid
  // value, so callers must look at ok().
  std::uint64_t le(int bytes) {
    if (!take(static_cast<std::size_t>(bytes))) return 0;
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
      v |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(data_[pos_ - bytes + i])) << (8 * i);
    return v;
  }
  std::uint8_t u8() { return static_cast<std::uint8_t>(le(1)); }
  std::string bytes(std::size_t n) {
    if (!take(n)) return {};
    return std::string(data_.substr(pos_ - n, n));
  }
  std::string text() {
    const std::size_t n = le(2);
    // A length over the limit spoils the whole cursor, even if that many bytes are present.
    if (n > kMaxText) ok_ = false;
    return ok_ ? bytes(n) : std::string();
  }

 private:
  bool take(std::size_t n) {
    // pos_ never passes the end, so the subtraction cannot wrap; pos_ + n could for a huge n.
    if (!ok_ || data_.size() - pos_ < n) {
      ok_ = false;
      return false;
    }
    pos_ += n;
    return true;
  }

  std::string_view data_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// Must match the values of Role: a byte is cast to Role only after passing here.
bool validRole(std::uint8_t r) { return r >= 1 && r <= 3; }

}  // namespace

// The length counts the type byte too, so an empty payload gives 1 and never the 0 that
// FrameReader refuses. Key with "a" becomes 02 00 00 00 4B 61. The receiver's frame limit is not
// checked here.
void appendFrame(std::string& out, Type type, std::string_view payload) {
  putLe(out, payload.size() + 1, 4);
  putU8(out, static_cast<std::uint8_t>(type));
  out += payload;
}

std::string frame(Type type, std::string_view payload) {
  std::string out;
  appendFrame(out, type, payload);
  return out;
}

bool FrameReader::feed(std::string_view bytes) {
  if (broken_) return false;
  // Drop what was handed out before growing the buffer.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    // Erasing only once at least half the buffer is used up keeps many small frames from each
    // moving all the bytes behind them.
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes);
  // A header announcing a frame that is too long breaks the stream at
  // once, before its body is waited for (or stored).
  std::size_t at = start_;
  // Walks from header to header over the frames not yet handed out. Every header that is complete
  // has thus been checked when feed() returns true, and ready() and next() rely on that.
  while (buffer_.size() - at >= kHeaderBytes) {
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
      length |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(buffer_[at + i])) << (8 * i);
    if (length == 0 || length > maxFrame_) {
      broken_ = true;
      // Whole frames still waiting in the buffer are lost with it.
      buffer_.clear();
      start_ = 0;
      return false;
    }
    // The body is still on its way; the next feed() looks at this header again.
    if (buffer_.size() - at - kHeaderBytes < length) break;
    at += kHeaderBytes + length;
  }
  return true;
}

// start_ is always at a frame's header, and feed() has already checked the length there, so it is
// not tested against the limit again.
bool FrameReader::ready() const {
  if (broken_ || buffer_.size() - start_ < kHeaderBytes) return false;
  std::uint32_t length = 0;
  for (int i = 0; i < 4; ++i)
    length |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(buffer_[start_ + i])) << (8 * i);
  return buffer_.size() - start_ - kHeaderBytes >= length;
}

std::optional<Frame> FrameReader::next() {
  if (!ready()) return std::nullopt;
  std::uint32_t length = 0;
  for (int i = 0; i < 4; ++i)
    length |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(buffer_[start_ + i])) << (8 * i);
  Frame f;
  f.type = static_cast<Type>(static_cast<std::uint8_t>(buffer_[start_ + kHeaderBytes]));
  // length is at least 1 here because feed() refuses 0, so length - 1 cannot wrap.
  f.payload = buffer_.substr(start_ + kHeaderBytes + 1, length - 1);
  start_ += kHeaderBytes + length;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  return f;
}

// ---- messages ----------------------------------------------------------

std::string encode(const Hello& m) {
  std::string out;
  putU8(out, m.version);
  putU8(out, static_cast<std::uint8_t>(m.wants));
  return frame(Type::Hello, out);
}

std::string encode(const Welcome& m) {
  std::string out;
  putU8(out, m.version);
  putU8(out, static_cast<std::uint8_t>(m.role));
  putLe(out, static_cast<std::uint16_t>(m.node), 2);
  return frame(Type::Welcome, out);
}

// Expects runs within the bounds given at CellRun. Nothing is checked here, and coordinates and
// counts keep only their low 8 bits.
std::string encode(const ScreenUpdate& m) {
  std::string out;
  putU8(out, static_cast<unsigned>(m.cursor.row));
  putU8(out, static_cast<unsigned>(m.cursor.col));
  putU8(out, m.cursor.visible ? 1 : 0);
  for (const CellRun& r : m.runs) {
    putU8(out, static_cast<unsigned>(r.row));
    putU8(out, static_cast<unsigned>(r.col));
    putU8(out, r.attr);
    putU8(out, static_cast<unsigned>(r.bytes.size()));
    out += r.bytes;
  }
  return frame(Type::Screen, out);
}

std::string encode(const Status& m) {
  std::string out;
  putLe(out, static_cast<std::uint16_t>(m.node), 2);
  // Minutes may be negative: -3 travels as FD FF FF FF, and decodeStatus gets it back by casting
  // through int32_t.
  putLe(out, static_cast<std::uint32_t>(m.minutesLeft), 4);
  putText(out, m.caller);
  putText(out, m.activity);
  putText(out, m.since);
  putU8(out, m.sysopAttached ? 1 : 0);
  return frame(Type::Status, out);
}

// Returns the bare payload; the caller picks the type and wraps it with frame().
std::string encodeText(std::string_view text) {
  std::string out;
  putText(out, text);
  return out;
}

// Does not judge the version, which is left to the caller, and ignores bytes after the role.
std::optional<Hello> decodeHello(std::string_view payload) {
  Cursor c(payload);
  Hello m;
  m.version = c.u8();
  const std::uint8_t role = c.u8();
  if (!c.ok() || !validRole(role)) return std::nullopt;
  m.wants = static_cast<Role>(role);
  return m;
}

std::optional<Welcome> decodeWelcome(std::string_view payload) {
  Cursor c(payload);
  Welcome m;
  m.version = c.u8();
  const std::uint8_t role = c.u8();
  m.node = static_cast<int>(c.le(2));
  if (!c.ok() || !validRole(role)) return std::nullopt;
  m.role = static_cast<Role>(role);
  return m;
}

std::optional<ScreenUpdate> decodeScreen(std::string_view payload) {
  Cursor c(payload);
  ScreenUpdate m;
  m.cursor.row = c.u8();
  m.cursor.col = c.u8();
  const std::uint8_t visible = c.u8();
  if (!c.ok() || m.cursor.row >= kRows || m.cursor.col >= kColumns || visible > 1) return std::nullopt;
  m.cursor.visible = visible == 1;
  // A payload that ends after the cursor is valid and yields no runs.
  while (c.ok() && !c.atEnd()) {
    CellRun r;
    r.row = c.u8();
    r.col = c.u8();
    r.attr = c.u8();
    const std::size_t n = c.u8();
    // The column is tested before kColumns - r.col is cast, so the cast never sees a negative
    // number. At column 78 two cells are left, so n = 3 is refused.
    if (!c.ok() || r.row >= kRows || r.col >= kColumns || n == 0 || n > static_cast<std::size_t>(kColumns - r.col))
      return std::nullopt;
    r.bytes = c.bytes(n);
    if (!c.ok()) return std::nullopt;
    m.runs.push_back(std::move(r));
  }
  return m;
}

std::optional<Status> decodeStatus(std::string_view payload) {
  Cursor c(payload);
  Status m;
  m.node = static_cast<int>(c.le(2));
  m.minutesLeft = static_cast<std::int32_t>(static_cast<std::uint32_t>(c.le(4)));
  m.caller = c.text();
  m.activity = c.text();
  m.since = c.text();
  const std::uint8_t attached = c.u8();
  // The payload must end exactly after the flag; leftover bytes are refused as well as missing
  // ones.
  if (!c.ok() || !c.atEnd() || attached > 1) return std::nullopt;
  m.sysopAttached = attached == 1;
  return m;
}

std::optional<std::string> decodeText(std::string_view payload) {
  Cursor c(payload);
  std::string text = c.text();
  if (!c.ok() || !c.atEnd()) return std::nullopt;
  return text;
}

// One byte of any value passes, a lone NUL included; two bytes pass only if the first is NUL.
std::optional<std::string> decodeKey(std::string_view payload) {
  if (payload.size() == 1) return std::string(payload);
  if (payload.size() == 2 && payload[0] == '\0') return std::string(payload);
  return std::nullopt;
}

std::string printable(std::string_view text, const TerminalGlyphs& glyphs) {
  std::string out;
  std::size_t n = 0;
  for (const char ch : text) {
    // Counts input bytes, not output: the 201st stops the loop, but the result can be longer than
    // 200 bytes where a glyph takes several.
    if (++n > kMaxText) break;
    // char may be signed; without the cast, bytes from 80h up could compare as negative and be
    // taken for control bytes.
    const auto byte = static_cast<std::uint8_t>(ch);
    if (byte < 0x20 || byte == 0x7F) {
      out += '?';
    } else if (byte < 0x80) {
      out += ch;
    } else {
      out += glyphs.bytes(byte);
    }
  }
  return out;
}

}  // namespace lowio::host::attach
