#include "runtime/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "runtime/runtime.h"

namespace quelmo {

namespace {

bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// A folder that could not be listed for a reason other than its absence: the run time's stop for
// that reason (DOS's codes: 4 too many open files, 203 out of memory, 100 a read error).
[[noreturn]] void StopForLookupError(int error) {
  switch (error) {
    case ENOMEM:
      RunTimeError(kExitHeapOverflow);
    case EMFILE:
    case ENFILE:
      RunTimeError(kExitTooManyOpenFiles);
    default:
      RunTimeError(kExitReadError);
  }
}

// The entry of `directory` that equals `name` ignoring case; the first in sorted order when
// several do.
std::optional<std::string> FindIgnoringCase(const std::string& directory, const std::string& name) {
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) {
    // Not there, or not to be looked into: no match, and opening the name as given reports why.
    if (errno == ENOENT || errno == ENOTDIR || errno == EACCES) return std::nullopt;
    StopForLookupError(errno);
  }
  std::vector<std::string> matches;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    if (strcasecmp(entry->d_name, name.c_str()) == 0) matches.emplace_back(entry->d_name);
  }
  const int readError = errno;
  closedir(dir);
  if (readError != 0) StopForLookupError(readError);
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

bool ReadOnlyFile::Open(const std::string& path, Lookup lookup) {
  Close();
  openFailure_.clear();
  // Without waiting: opening a FIFO would otherwise wait for a writer. Only regular files are
  // animations; a FIFO, a device or a folder is refused before anything is read from it.
  const std::string found = lookup == Lookup::Exact ? path : ResolvePathIgnoringCase(path);
  fd_ = ::open(found.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) {
    openFailure_ = std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (fstat(fd_, &info) != 0) {
    openFailure_ = std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    openFailure_ = std::strerror(EISDIR);
  } else if (!S_ISREG(info.st_mode)) {
    openFailure_ = "Not a regular file";
  }
  if (!openFailure_.empty()) {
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
#ifdef __EMSCRIPTEN__
  // Asked every frame. Emscripten's fstat looks the file up again by its path, in JavaScript;
  // a seek to the end reads the open stream's own length, a small part of that work.
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  const off_t end = at < 0 ? -1 : ::lseek(fd_, 0, SEEK_END);
  if (end < 0 || ::lseek(fd_, at, SEEK_SET) < 0) return std::nullopt;
  return static_cast<std::uint64_t>(end);
#else
  struct stat info {};
  if (fstat(fd_, &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
#endif
}

std::optional<std::string> ReplacingFile::UnsuitableTarget(const std::string& target) {
  // A symbolic link is replaced itself, wherever it points, so it is looked at, not followed.
  struct stat info {};
  if (lstat(target.c_str(), &info) != 0) return std::nullopt;  // not there (yet): it is made
  if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) return std::nullopt;
  return target + " is not a regular file";
}

ReplacingFile::~ReplacingFile() {
  Discard();
}

bool ReplacingFile::Create(const std::string& target) {
  Discard();
  error_.clear();
  if (auto unsuitable = UnsuitableTarget(target)) {
    error_ = *unsuitable;
    return false;
  }
  target_ = target;
  // The rename that puts the file in place replaces a symbolic link itself, as mv does, never
  // the file it points to. An existing regular file keeps its permissions.
  struct stat info {};
  const bool replacesFile = lstat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  const std::size_t slash = target_.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
  // A name of its own rather than one made from the target's, which may be as long as a name
  // can be. The name is complete before the file exists: nothing that may fail comes between.
  temporary_ = folder + ".quelmo-XXXXXX";
  fd_ = mkostemp(temporary_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    temporary_.clear();
    error_ = "cannot create " + target + ": " + std::strerror(errno);
    return false;
  }
  AddTemporaryFile(temporary_);
  if (replacesFile) {
    fchmod(fd_, info.st_mode & 0777);
  } else {
    // As any new file: readable by all unless the umask says otherwise (mkstemp makes it 0600).
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
  }
  return true;
}

bool ReplacingFile::Commit() {
  if (fd_ < 0) {
    if (error_.empty()) error_ = "nothing to write";
    return false;
  }
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) {
    error_ = "cannot write " + target_ + ": " + std::strerror(errno);
  } else if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    error_ = "cannot replace " + target_ + ": " + std::strerror(errno);
  } else {
    ForgetTemporaryFile(temporary_);
    temporary_.clear();
    return true;
  }
  Discard();
  return false;
}

void ReplacingFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    ForgetTemporaryFile(temporary_);
    temporary_.clear();
  }
}

bool WriteAll(int fd, const void* bytes, std::size_t count) {
  const auto* at = static_cast<const std::uint8_t*>(bytes);
  while (count > 0) {
    const ssize_t written = ::write(fd, at, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    at += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

bool EndsWithIgnoringCase(std::string_view name, std::string_view ending) {
  if (name.size() < ending.size()) return false;
  return std::equal(ending.begin(), ending.end(), name.end() - ending.size(), [](char a, char b) {
    return a == std::tolower(static_cast<unsigned char>(b));
  });
}

}  // namespace quelmo
