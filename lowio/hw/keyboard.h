// The sysop's local keyboard, read without waiting.
//
// A key is a string: empty when none is waiting, one character for an
// ordinary key, or two characters, NUL followed by the PC scan code, for
// an extended key (F1..F10 = 59..68, Alt-A..Alt-Z by their scan codes).
// Bytes from the caller's line never arrive here.
#pragma once

#include <string>

namespace lowio::hw {

namespace scan {
inline constexpr unsigned char F1 = 59, F3 = 61, F4 = 62, F5 = 63, F7 = 65, F8 = 66, F10 = 68;
inline constexpr unsigned char AltX = 45, AltN = 49;
}  // namespace scan

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual std::string readKey() = 0;
  // Whether a sysop can still type here: a local keyboard always is; an
  // attached console's keyboard only while a console holds it or keys it
  // sent still wait. A chat ends when nobody is left to end it.
  virtual bool attended() const { return true; }
};

}  // namespace lowio::hw
