#include "lowio/video/ansi_interpreter.h"

#include <algorithm>

namespace lowio::video {

namespace {

constexpr std::uint8_t kEsc = 0x1B;

// What a byte means inside a control sequence (after ESC [).
enum class ControlByte : std::uint8_t { Final, Digit, Separator, Ignored };

constexpr std::array<ControlByte, 256> kControlBytes = [] {
  std::array<ControlByte, 256> t{};
  t.fill(ControlByte::Final);                                  // anything unexpected ends the sequence
  for (int d = '0'; d <= '9'; ++d) t[d] = ControlByte::Digit;  // ECMA-48 5.4.2
  t[';'] = ControlByte::Separator;                             // ECMA-48 5.4.2
  // "=" is a private-parameter mark (ESC [ = 7 h); it is skipped so the
  // sequence acts as ESC [ 7 h.
  t['='] = ControlByte::Ignored;
  return t;
}();

// The control functions this interpreter knows, by final byte.
enum class CsiFunction : std::uint8_t {
  CursorUp,
  CursorDown,
  CursorForward,
  CursorBack,
  Position,
  SaveCursor,
  RestoreCursor,
  EraseDisplay,
  EraseLine,
  SetMode,
  ResetMode,
  Rendition,
};

struct CsiEntry {
  std::uint8_t finalByte;
  CsiFunction function;
};

constexpr std::array<CsiEntry, 13> kCsiTable = {{
    {'A', CsiFunction::CursorUp},       // CUU, ECMA-48 8.3.22
    {'B', CsiFunction::CursorDown},     // CUD, ECMA-48 8.3.19
    {'C', CsiFunction::CursorForward},  // CUF, ECMA-48 8.3.20
    {'D', CsiFunction::CursorBack},     // CUB, ECMA-48 8.3.18
    {'H', CsiFunction::Position},       // CUP, ECMA-48 8.3.21
    {'J', CsiFunction::EraseDisplay},   // ED, ECMA-48 8.3.39
    {'K', CsiFunction::EraseLine},      // EL, ECMA-48 8.3.41
    {'f', CsiFunction::Position},       // HVP, ECMA-48 8.3.63
    {'h', CsiFunction::SetMode},        // SM, ECMA-48 8.3.125
    {'l', CsiFunction::ResetMode},      // RM, ECMA-48 8.3.106
    {'m', CsiFunction::Rendition},      // SGR, ECMA-48 8.3.117
    {'s', CsiFunction::SaveCursor},     // private use: save cursor position
    {'u', CsiFunction::RestoreCursor},  // private use: restore cursor position
}};

static_assert(std::is_sorted(kCsiTable.begin(), kCsiTable.end(),
                             [](const CsiEntry& a, const CsiEntry& b) { return a.finalByte < b.finalByte; }),
              "kCsiTable must be sorted by final byte");

const CsiEntry* findCsi(std::uint8_t finalByte) {
  const auto* it = std::lower_bound(kCsiTable.begin(), kCsiTable.end(), finalByte,
                                    [](const CsiEntry& e, std::uint8_t b) { return e.finalByte < b; });
  return it != kCsiTable.end() && it->finalByte == finalByte ? it : nullptr;
}

AnsiAction print(std::uint8_t byte) { return {AnsiCommand::Print, byte}; }
AnsiAction consumed() { return {}; }
AnsiAction act(AnsiCommand c, int count = 0) { return {c, 0, count}; }

// The parameter being read; an omitted or zero count means 1.
int currentParam(const Window& w) { return w.ansiParams[w.ansiParamIndex]; }
int countParam(const Window& w) { return std::max(currentParam(w), 1); }
int positionParam(const Window& w, int i) { return std::max<int>(w.ansiParams[i], 1) - 1; }

AnsiAction dispatch(const Window& w, std::uint8_t finalByte) {
  const CsiEntry* e = findCsi(finalByte);
  if (e == nullptr) return print(finalByte);  // unknown final: shown as text
  switch (e->function) {
    case CsiFunction::CursorUp: return act(AnsiCommand::CursorUp, countParam(w));
    case CsiFunction::CursorDown: return act(AnsiCommand::CursorDown, countParam(w));
    case CsiFunction::CursorForward: return act(AnsiCommand::CursorForward, countParam(w));
    case CsiFunction::CursorBack: return act(AnsiCommand::CursorBack, countParam(w));
    case CsiFunction::Position: return {AnsiCommand::CursorPosition, 0, 0, positionParam(w, 0), positionParam(w, 1)};
    case CsiFunction::SaveCursor: return act(AnsiCommand::SaveCursor);
    case CsiFunction::RestoreCursor: return act(AnsiCommand::RestoreCursor);
    // Only "erase the whole display" is known; other forms show the J.
    case CsiFunction::EraseDisplay: return currentParam(w) == 2 ? act(AnsiCommand::ClearWindow) : print(finalByte);
    case CsiFunction::EraseLine: return act(AnsiCommand::EraseLine);
    case CsiFunction::SetMode:  // mode 7: auto-wrap at word boundaries
      return currentParam(w) == 7 ? act(AnsiCommand::WordWrapOn) : consumed();
    case CsiFunction::ResetMode: return act(AnsiCommand::WordWrapOff);
    case CsiFunction::Rendition: return act(AnsiCommand::SelectRendition);
  }
  return print(finalByte);
}

AnsiAction feedNormal(Window& w, std::uint8_t byte) {
  if (byte != kEsc) return print(byte);
  w.ansiParams.fill(0);
  w.ansiParamIndex = 0;
  w.ansiState = kAnsiEscape;
  return consumed();
}

AnsiAction feedEscape(Window& w, std::uint8_t byte) {
  if (byte == '[') {  // CSI, ECMA-48 8.3.16
    w.ansiState = kAnsiControl;
    return consumed();
  }
  w.ansiState = kAnsiNormal;  // the ESC is dropped, the byte shown
  return print(byte);
}

AnsiAction feedControl(Window& w, std::uint8_t byte) {
  switch (kControlBytes[byte]) {
    case ControlByte::Ignored: return consumed();
    case ControlByte::Separator:
      if (w.ansiParamIndex < kAnsiParamCount - 1) ++w.ansiParamIndex;
      return consumed();
    case ControlByte::Digit: {
      // Keeps the value within 16 bits however many digits arrive.
      std::uint16_t& p = w.ansiParams[w.ansiParamIndex];
      p = static_cast<std::uint16_t>((p % 256) * 10 + (byte - '0'));
      return consumed();
    }
    case ControlByte::Final: break;
  }
  w.ansiState = kAnsiNormal;
  return dispatch(w, byte);
}

}  // namespace

AnsiAction ansiFeed(Window& w, std::uint8_t byte) {
  switch (w.ansiState) {
    case kAnsiNormal: return feedNormal(w, byte);
    case kAnsiEscape: return feedEscape(w, byte);
    default: return feedControl(w, byte);
  }
}

}  // namespace lowio::video
