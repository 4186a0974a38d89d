#include "door/session/drop_file_io.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "door/session/session.h"

namespace door {

namespace fs = std::filesystem;

// A name counts as present unless the system says plainly that it is not
// there. A name in a directory that does not exist is "path not found"
// rather than "file not found", which counts as present too; the open that
// follows then fails with its own message.
bool fileExists(const std::string& name) {
  std::error_code ec;
  const fs::file_status st = fs::status(name, ec);
  if (st.type() != fs::file_type::not_found) return true;
  fs::path dir = fs::path(name).parent_path();
  if (dir.empty()) return false;  // the current directory is there
  return fs::status(dir, ec).type() == fs::file_type::not_found;
}

std::optional<std::string> readFilePrefix(const std::string& path, std::size_t maxBytes) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(maxBytes, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(maxBytes));
  if (in.bad()) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

namespace {

bool writeWhole(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return !out.fail();
}

}  // namespace

bool replaceFile(const std::string& path, const std::string& bytes) {
  std::error_code ec;
  fs::path target(path);
  if (fs::is_symlink(target, ec)) target = fs::canonical(target, ec);
  if (ec) return false;
  fs::path temp = target;
  temp += ".new~";
  if (!writeWhole(temp, bytes)) {
    fs::remove(temp, ec);
    return false;
  }
  const fs::perms perms = fs::status(target, ec).permissions();
  if (!ec) fs::permissions(temp, perms, ec);
  fs::rename(temp, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return false;
  }
  return true;
}

}  // namespace door
