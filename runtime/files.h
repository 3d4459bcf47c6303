// Files as the program sees them: read-only POSIX files, and name lookup that tolerates the
// upper-casing of names on a case-sensitive file system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quelmo {

// Finds the file `path` names: each component is tried exactly first, then matched without
// regard to letter case in its directory (the only match, or the first in sorted order).
// Returns the path as found on disk, or `path` unchanged when no component matches.
std::string ResolvePathIgnoringCase(const std::string& path);

// An open file, read only, closed on destruction.
class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ~ReadOnlyFile();

  // Opens `path` (after case-tolerant lookup) for reading; false when it cannot be opened.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // Why the last Open failed, as a person reads it ("No such file or directory"); empty after
  // an Open that succeeded.
  const std::string& OpenFailure() const { return openFailure_; }

  // Reads up to buffer.size() bytes; returns how many arrived (0 at the end of the file), or
  // nothing on an I/O error. Short reads from the kernel are retried until the end of the file.
  std::optional<std::size_t> Read(std::span<std::uint8_t> buffer);
  // Reads up to buffer.size() bytes from `position` in one step, as a Seek and a Read would, but
  // leaves the position as it was; the same results as Read.
  std::optional<std::size_t> ReadAt(std::uint64_t position, std::span<std::uint8_t> buffer);
  // Sets the position; false on an I/O error.
  bool Seek(std::uint64_t position);
  // The current position, or nothing on an I/O error.
  std::optional<std::uint64_t> Position() const;
  // The file's length, or nothing on an I/O error.
  std::optional<std::uint64_t> Size() const;

 private:
  int fd_ = -1;
  std::string openFailure_;
};

}  // namespace quelmo
