// Feeds an arbitrary byte stream to the attached console's frame reader,
// as one side reads what the other sends, and every frame's payload to
// every message decoder. Input: one option byte, then the stream.
//   bit 0:    0 the console reading the door (the door's frame limit),
//             1 the door reading a console (the console's limit);
//   bits 1-7: the size of the pieces the stream arrives in, less one.
// Checks that the reader hands out the same frames whether the stream
// comes whole, in those pieces or one byte at a time (a stream that breaks
// hands out at most the frames before the break, and is broken every
// way), that a decoded message encodes back to exactly the bytes it came
// from, that a screen update stays on the 80x25 screen, and that text from
// the other side, made printable, holds no control byte, C0 or C1.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lowio/linux/attach_protocol.h"

namespace {

namespace a = lowio::host::attach;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

struct Frames {
  std::vector<a::Frame> frames;
  bool broken = false;
};

bool sameFrame(const a::Frame& x, const a::Frame& y) { return x.type == y.type && x.payload == y.payload; }

// The stream cut into frames in one go: each a length (1..limit) and that
// many bytes; a bad length breaks it, a short tail waits.
Frames model(std::string_view stream, std::size_t limit) {
  Frames m;
  std::size_t at = 0;
  while (stream.size() - at >= a::kHeaderBytes) {
    std::uint32_t length = 0;
    for (std::size_t i = 0; i < a::kHeaderBytes; ++i)
      length |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(stream[at + i])) << (8 * i);
    if (length == 0 || length > limit) {
      m.broken = true;
      break;
    }
    if (stream.size() - at - a::kHeaderBytes < length) break;
    const std::string_view body = stream.substr(at + a::kHeaderBytes, length);
    m.frames.push_back({static_cast<a::Type>(static_cast<std::uint8_t>(body[0])), std::string(body.substr(1))});
    at += a::kHeaderBytes + length;
  }
  return m;
}

// The reader as the door and the console use it: feed what arrived, then
// take every whole frame.
Frames read(std::string_view stream, std::size_t limit, std::size_t piece) {
  a::FrameReader reader(limit);
  Frames got;
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    if (!reader.feed(stream.substr(at, piece))) break;
    while (auto f = reader.next()) got.frames.push_back(std::move(*f));
  }
  got.broken = reader.broken();
  return got;
}

void checkSameAsModel(const Frames& got, const Frames& want) {
  check(got.broken == want.broken);
  check(got.frames.size() <= want.frames.size());
  if (!want.broken) check(got.frames.size() == want.frames.size());
  for (std::size_t i = 0; i < got.frames.size(); ++i) check(sameFrame(got.frames[i], want.frames[i]));
}

// Valid UTF-8 with no C0 control, DEL or C1 control in it, and at most
// kMaxText characters.
void checkPrintable(const std::string& text) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++characters) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    const std::size_t n = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
    check((lead < 0x80 || (lead >= 0xC2 && lead <= 0xF4)) && i + n <= text.size());
    char32_t cp = n == 1 ? lead : n == 2 ? lead & 0x1F : n == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t k = 1; k < n; ++k) {
      const auto follow = static_cast<std::uint8_t>(text[i + k]);
      check((follow & 0xC0) == 0x80);
      cp = (cp << 6) | (follow & 0x3F);
    }
    check(cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp <= 0x9F));
    i += n;
  }
  check(characters <= a::kMaxText);
}

// Every decoder on the payload, whatever the frame's type: what decodes
// is a message the encoder writes the same way.
void checkDecoders(const std::string& p) {
  if (const auto m = a::decodeHello(p)) check(a::encode(*m) == a::frame(a::Type::Hello, p.substr(0, 2)));
  if (const auto m = a::decodeWelcome(p)) check(a::encode(*m) == a::frame(a::Type::Welcome, p.substr(0, 4)));
  if (const auto m = a::decodeScreen(p)) {
    check(m->cursor.row >= 0 && m->cursor.row < 25 && m->cursor.col >= 0 && m->cursor.col < 80);
    for (const a::CellRun& r : m->runs) {
      check(r.row >= 0 && r.row < 25 && r.col >= 0 && r.col < 80);
      check(!r.bytes.empty() && r.bytes.size() <= static_cast<std::size_t>(80 - r.col));
    }
    check(a::encode(*m) == a::frame(a::Type::Screen, p));
  }
  if (const auto m = a::decodeStatus(p)) {
    check(m->caller.size() <= a::kMaxText && m->activity.size() <= a::kMaxText && m->since.size() <= a::kMaxText);
    check(a::encode(*m) == a::frame(a::Type::Status, p));
    checkPrintable(a::printable(m->caller));
    checkPrintable(a::printable(m->activity));
  }
  if (const auto text = a::decodeText(p)) {
    check(a::encodeText(*text) == p);
    checkPrintable(a::printable(*text));
  }
  if (const auto key = a::decodeKey(p)) {
    check(*key == p && (key->size() == 1 || (key->size() == 2 && (*key)[0] == '\0')));
  }
  checkPrintable(a::printable(p));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t limit = (data[0] & 1) == 0 ? a::kMaxDoorFrame : a::kMaxConsoleFrame;
  const std::size_t piece = (data[0] >> 1) + 1u;
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

  const Frames want = model(stream, limit);
  checkSameAsModel(read(stream, limit, stream.size() + 1), want);
  checkSameAsModel(read(stream, limit, piece), want);
  checkSameAsModel(read(stream, limit, 1), want);
  for (const a::Frame& f : want.frames) checkDecoders(f.payload);
  return 0;
}
