// Readable test failures for ScoreRecord (GoogleTest finds PrintTo by
// argument-dependent lookup).
#pragma once

#include <ostream>

#include "game/score_record.h"

namespace game {

inline void PrintTo(const ScoreRecord& r, std::ostream* os) {
  *os << "{'" << r.marker << "', \"" << r.name << "\", \"" << r.date << "\", " << r.score << "}";
}

}  // namespace game
