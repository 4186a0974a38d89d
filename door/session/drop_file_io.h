// Reading and replacing drop files on disk.
//
// A drop file is read once at start-up and rewritten once at close. The
// rewrite never truncates the BBS's file in place: the new contents go to
// a file beside it, which is then renamed over the old name, so a door
// killed half-way through the write-back leaves either the old file or the
// new one, never a truncated one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace door {

// A drop file larger than this is read only this far (the formats need a
// few hundred bytes at most).
inline constexpr std::size_t kMaxDropFileBytes = 64 * 1024;

// What readFilePrefix's `problem` says for a FIFO, a device, a directory.
inline constexpr std::string_view kNotARegularFile = "is not a regular file";

// The first maxBytes bytes of a regular file; nothing when it cannot be
// opened or read (missing, no permission) or is not a regular file (a
// directory, a FIFO, a device such as /dev/zero: never waited on, never
// read without end). `problem`, when given, then says why, in words that
// follow the file's name ("is not a regular file", "Permission denied").
std::optional<std::string> readFilePrefix(const std::string& path, std::size_t maxBytes,
                                          std::string* problem = nullptr);

// Writes `bytes` to a new file beside `path` and renames it over `path`
// (a symbolic link is followed, so the link stays). The new file takes the
// old one's permissions. False when any step fails; `path` is then
// untouched and the temporary file removed.
bool replaceFile(const std::string& path, const std::string& bytes);

}  // namespace door
