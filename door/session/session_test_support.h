// Helpers shared by the start-up and closing tests: the fixture files under
// tests/data, and a scratch directory per test for drop files that the
// door rewrites.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/scratch_dir.h"

namespace door::testing {

inline std::filesystem::path dataDir() { return DOOR_TEST_DATA_DIR; }

inline std::string readBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string dropFixture(const std::string& name) { return readBytes(dataDir() / "dropfiles" / name); }

// A scratch directory per test.
using ScratchDir = testsupport::ScratchDir;

}  // namespace door::testing
