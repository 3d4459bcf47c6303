// Files as the program sees them: read-only POSIX files, and name lookup that tolerates the
// upper-casing of names on a case-sensitive file system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quelmo {

// Finds the file `path` names: each component is tried exactly first, then matched without
// regard to letter case in its directory (the only match, or the first in sorted order).
// Returns the path as found on disk, or `path` unchanged when no component matches. A folder
// that cannot be listed for another reason than its absence or its permissions (too many open
// files, no memory, a read error) ends the program with the run time's stop for it.
std::string ResolvePathIgnoringCase(const std::string& path);

// How ReadOnlyFile::Open finds its file.
enum class Lookup {
  IgnoringCase,  // ResolvePathIgnoringCase first
  Exact,         // the path as it stands
};

// An open file, read only, closed on destruction.
class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ~ReadOnlyFile();

  // Opens `path` (after case-tolerant lookup unless `lookup` is Exact) for reading without
  // waiting; false when it cannot be opened or is not a regular file (a FIFO, a device, a
  // folder), with OpenFailure saying why.
  bool Open(const std::string& path, Lookup lookup = Lookup::IgnoringCase);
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

// A file written under a temporary name beside its target and renamed into place once complete,
// so that the target is only ever replaced by a whole file, and a run that fails or is ended by
// a signal removes only its own temporary file.
class ReplacingFile {
 public:
  ReplacingFile() = default;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  // Removes the temporary file unless it was committed.
  ~ReplacingFile();

  // Why `target` cannot be replaced by a file (it exists and is neither a regular file nor a
  // symbolic link: a device, a folder), or nothing when it can.
  static std::optional<std::string> UnsuitableTarget(const std::string& target);

  // Creates the temporary file for `target`, in its folder. A symbolic link is replaced itself,
  // as mv replaces it, never the file it points to; a regular file's permissions are kept.
  // False, with Error saying why, when the target is unsuitable or nothing can be created.
  bool Create(const std::string& target);
  // The temporary file's descriptor, open for writing (-1 when none).
  int Descriptor() const { return fd_; }
  // Closes the temporary file and renames it to the target; false (see Error) when that fails,
  // and the temporary file is removed.
  bool Commit();
  // Closes and removes the temporary file; the target stays as it was.
  void Discard();

  const std::string& Error() const { return error_; }

 private:
  std::string target_;
  std::string temporary_;
  std::string error_;
  int fd_ = -1;
};

// Writes all of `bytes` to `fd`, going on after short writes and interruptions; false on an error
// (errno says which).
bool WriteAll(int fd, const void* bytes, std::size_t count);

// Whether `name` ends in `ending` (given in lower case), letter case ignored: ".flc" matches
// "ANIM.FLC".
bool EndsWithIgnoringCase(std::string_view name, std::string_view ending);

}  // namespace quelmo
