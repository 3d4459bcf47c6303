#include "runtime/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace quelmo {

namespace {

bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// The entry of `directory` that equals `name` ignoring case; the first in sorted order when
// several do.
std::optional<std::string> FindIgnoringCase(const std::string& directory, const std::string& name) {
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<std::string> matches;
  while (const dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, name.c_str()) == 0) matches.emplace_back(entry->d_name);
  }
  closedir(dir);
  if (matches.empty()) return std::nullopt;
  return *std::min_element(matches.begin(), matches.end());
}

// Calls `readOnce(into, count, done)` until `buffer` is full or the file ends; a kernel read may
// deliver less than asked, or be interrupted by a signal.
template <typename ReadOnce>
std::optional<std::size_t> ReadFully(std::span<std::uint8_t> buffer, ReadOnce readOnce) {
  std::size_t total = 0;
  while (total < buffer.size()) {
    const ssize_t got = readOnce(buffer.data() + total, buffer.size() - total, total);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  return total;
}

}  // namespace

std::string ResolvePathIgnoringCase(const std::string& path) {
  if (path.empty() || Exists(path)) return path;
  std::string resolved;
  std::size_t start = 0;
  if (path[0] == '/') {
    resolved = "/";
    start = 1;
  }
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(start, end - start);
    if (!component.empty()) {
      std::string candidate = resolved + component;
      if (!Exists(candidate) && component != "." && component != "..") {
        std::string directory = resolved.empty() ? "." : resolved;
        if (auto match = FindIgnoringCase(directory, component)) {
          candidate = resolved + *match;
        } else {
          return path;
        }
      }
      resolved = candidate;
      if (end < path.size()) resolved += '/';
    }
    start = end + 1;
  }
  return resolved;
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
  Close();
}

bool ReadOnlyFile::Open(const std::string& path) {
  Close();
  openFailure_.clear();
  fd_ = ::open(ResolvePathIgnoringCase(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    openFailure_ = std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (fstat(fd_, &info) != 0 || S_ISDIR(info.st_mode)) {
    openFailure_ = std::strerror(S_ISDIR(info.st_mode) ? EISDIR : errno);
    Close();
    return false;
  }
  return true;
}

void ReadOnlyFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::optional<std::size_t> ReadOnlyFile::Read(std::span<std::uint8_t> buffer) {
  return ReadFully(buffer, [this](std::uint8_t* into, std::size_t count, std::size_t) {
    return ::read(fd_, into, count);
  });
}

std::optional<std::size_t> ReadOnlyFile::ReadAt(std::uint64_t position,
                                                std::span<std::uint8_t> buffer) {
  return ReadFully(buffer,
                   [this, position](std::uint8_t* into, std::size_t count, std::size_t done) {
                     return ::pread(fd_, into, count, static_cast<off_t>(position + done));
                   });
}

bool ReadOnlyFile::Seek(std::uint64_t position) {
  return ::lseek(fd_, static_cast<off_t>(position), SEEK_SET) >= 0;
}

std::optional<std::uint64_t> ReadOnlyFile::Position() const {
  off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0) return std::nullopt;
  return static_cast<std::uint64_t>(at);
}

std::optional<std::uint64_t> ReadOnlyFile::Size() const {
  struct stat info {};
  if (fstat(fd_, &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace quelmo
