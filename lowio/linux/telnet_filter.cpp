#include "lowio/linux/telnet_filter.h"

namespace lowio::host {

namespace {

constexpr std::uint8_t kCr = '\r', kLf = '\n', kNul = 0;

bool doorPerforms(std::uint8_t option) {
  return option == TelnetFilter::kOptBinary || option == TelnetFilter::kOptEcho || option == TelnetFilter::kOptSga;
}

bool doorAccepts(std::uint8_t option) { return option == TelnetFilter::kOptBinary || option == TelnetFilter::kOptSga; }

}  // namespace

bool TelnetFilter::keepData(std::uint8_t b) {
  if (afterCr_ && (b == kNul || b == kLf)) {
    afterCr_ = false;
    return false;
  }
  afterCr_ = b == kCr;
  return true;
}

void TelnetFilter::negotiate(std::uint8_t verb, std::uint8_t option, std::string& answers) {
  auto refuse = [&](std::bitset<256>& refused, std::uint8_t answer) {
    if (refused.test(option)) return;
    refused.set(option);
    answers += static_cast<char>(kIac);
    answers += static_cast<char>(answer);
    answers += static_cast<char>(option);
  };
  if (verb == kDo && !doorPerforms(option)) refuse(refusedDo_, kWont);
  if (verb == kWill && !doorAccepts(option)) refuse(refusedWill_, kDont);
}

// The byte after an IAC (in data or inside a subnegotiation that the IAC
// cut short). IAC IAC is handled by the caller.
void TelnetFilter::command(std::uint8_t b) {
  if (b >= kWill) {
    verb_ = b;
    state_ = State::Option;
  } else if (b == kSb) {
    state_ = State::Sub;
  } else {
    state_ = State::Data;  // NOP, GA, AYT, a stray SE ...: dropped
  }
}

std::size_t TelnetFilter::receive(char* bytes, std::size_t n, std::string& answers) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    switch (state_) {
      case State::Data:
        if (b == kIac) state_ = State::Iac;
        else if (keepData(b)) bytes[kept++] = static_cast<char>(b);
        break;
      case State::Iac:
        if (b == kIac) {
          state_ = State::Data;
          if (keepData(b)) bytes[kept++] = static_cast<char>(b);
        } else {
          command(b);
        }
        break;
      case State::Option:
        negotiate(verb_, b, answers);
        state_ = State::Data;
        break;
      case State::Sub:
        if (b == kIac) state_ = State::SubIac;
        break;
      case State::SubIac:
        // IAC SE ends it, IAC IAC is a 255 inside it; any other command
        // means the client never ended it, and that command is taken.
        if (b == kSe) state_ = State::Data;
        else if (b == kIac) state_ = State::Sub;
        else command(b);
        break;
    }
  }
  return kept;
}

void TelnetFilter::escape(std::string_view data, std::string& line) {
  line.reserve(line.size() + data.size());
  for (char c : data) {
    line += c;
    if (static_cast<std::uint8_t>(c) == kIac) line += c;
  }
}

}  // namespace lowio::host
