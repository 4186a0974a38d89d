// The telnet protocol on the caller's line, as a byte filter.
//
// A BBS that hands the door a TCP connection has already negotiated with
// the caller's client; the door only has to keep the protocol out of the
// caller's keystrokes and out of its own text:
//
//   Incoming: IAC commands (IAC + one byte), option negotiations (IAC
//   WILL/WONT/DO/DONT + option) and subnegotiations (IAC SB ... IAC SE)
//   are removed whole, also when they are split across reads. IAC IAC is
//   the data byte 255. CR NUL and CR LF are CR (a telnet client's Enter),
//   also with a command between the two.
//
//   Answers: the door sends no negotiation of its own. A DO for an option
//   the door does not perform, or a WILL for one it does not want from the
//   client, is refused (WONT / DONT), once per option and direction, so two
//   sides can never loop. The door performs ECHO, SUPPRESS-GO-AHEAD and
//   BINARY (what a BBS normally agrees with the client before the door
//   starts) and accepts BINARY and SUPPRESS-GO-AHEAD from the client; an
//   acknowledgement of those is taken silently. WONT and DONT are never
//   answered: the door has nothing to turn off.
//
//   Outgoing: a data byte 255 is sent as IAC IAC.
//
// Pure: no fd, no clock. The state carries over from one call to the next.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lowio::host {

class TelnetFilter {
 public:
  static constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
  static constexpr std::uint8_t kOptBinary = 0, kOptEcho = 1, kOptSga = 3;

  // Decodes n bytes from the line in place; returns how many data bytes
  // are left at the front of `bytes` (never more than n). Refusals are
  // appended to `answers`, ready to be sent as they are.
  std::size_t receive(char* bytes, std::size_t n, std::string& answers);

  // Appends data to `line` with every 255 doubled.
  static void escape(std::string_view data, std::string& line);

  // True while a command or subnegotiation is cut off at the end of the
  // last call (tests).
  bool midCommand() const { return state_ != State::Data; }

 private:
  enum class State : std::uint8_t { Data, Iac, Option, Sub, SubIac };

  // Takes one data byte; false when CR NUL / CR LF drops it.
  bool keepData(std::uint8_t b);
  void negotiate(std::uint8_t verb, std::uint8_t option, std::string& answers);
  void command(std::uint8_t b);

  State state_ = State::Data;
  std::uint8_t verb_ = 0;
  bool afterCr_ = false;
  std::bitset<256> refusedDo_;
  std::bitset<256> refusedWill_;
};

}  // namespace lowio::host
