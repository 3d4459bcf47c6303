#include "render/picture_sink.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "render/png_image.h"
#include "runtime/exit_code.h"
#include "runtime/files.h"

namespace quelmo {

namespace {

// Whether `name` is one that `pattern` ("frame-%04d.png") gives for some number.
bool PatternNames(const char* pattern, const std::string& name) {
  const std::string_view whole(pattern);
  const std::size_t at = whole.find('%');
  const std::size_t end = whole.find('d', at);
  if (at == std::string_view::npos || end == std::string_view::npos) return name == whole;
  const std::string_view head = whole.substr(0, at);
  const std::string_view tail = whole.substr(end + 1);
  if (name.size() <= head.size() + tail.size() || !name.starts_with(head) || !name.ends_with(tail))
    return false;
  const std::string_view digits =
      std::string_view(name).substr(head.size(), name.size() - head.size() - tail.size());
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// The regular file `path` leads to (through links), or nothing when there is none (a device or
// a folder is no output's to replace: those targets are refused as they are).
std::optional<RunInputs::Identity> RunInputs::IdentityOf(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return Identity{status.st_dev, status.st_ino};
}

RunInputs::RunInputs(const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) {
    if (auto identity = IdentityOf(input)) inputs_.emplace_back(*identity, input);
  }
}

std::optional<std::string> RunInputs::InputAt(const std::string& output) const {
  const auto identity = IdentityOf(output);
  if (!identity) return std::nullopt;
  for (const auto& [known, input] : inputs_) {
    if (known == *identity)
      return output + " would replace the input " + input + ": choose another output";
  }
  return std::nullopt;
}

std::optional<std::string> RunInputs::ReplacedBy(const std::vector<std::string>& outputs,
                                                 const std::string& framesDir,
                                                 const char* pattern) const {
  if (inputs_.empty()) return std::nullopt;
  for (const std::string& output : outputs) {
    if (auto problem = InputAt(output)) return problem;
  }
  if (framesDir.empty()) return std::nullopt;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(framesDir, error), end; !error && entry != end;
       entry.increment(error)) {
    if (!PatternNames(pattern, entry->path().filename().string())) continue;
    if (auto problem = InputAt(entry->path().string())) return problem;
  }
  return std::nullopt;
}

bool PictureSink::Fail(std::string error, int code) {
  error_ = std::move(error);
  failureCode_ = code;
  return false;
}

PngFramesSink::PngFramesSink(std::string dir, const char* pattern, std::vector<int> transparent,
                             int threads)
    : dir_(std::move(dir)),
      pattern_(pattern),
      transparent_(std::move(transparent)),
      queue_(threads) {}

std::string PngFramesSink::PathOf(int number) const {
  char name[32];
  std::snprintf(name, sizeof name, pattern_, number);
  return (std::filesystem::path(dir_) / name).string();
}

bool PngFramesSink::Begin() {
  std::error_code error;
  std::filesystem::create_directories(dir_, error);
  if (error) return Fail("cannot create " + dir_ + ": " + error.message(), kExitWriteFailed);
  return true;
}

bool PngFramesSink::Add(const SinkPicture& picture) {
  const std::string path = PathOf(picture.number);
  // Only regular files are written or replaced: never a device or a folder of that name.
  if (auto unsuitable = ReplacingFile::UnsuitableTarget(path)) return Fail(*unsuitable, kExitUsage);
  if (Failed()) return false;
  // The work keeps its own copy: the picture is the decoder's, and changes with the next frame.
  if (!picture.rgb.empty()) {
    queue_.Run([this, path, width = picture.width, height = picture.height,
                rgb = std::vector<std::uint8_t>(picture.rgb.begin(), picture.rgb.end())] {
      std::string failure;
      if (WriteRgbPng(path, width, height, rgb, &failure)) return;
      const std::lock_guard lock(failureMutex_);
      if (failure_.empty()) failure_ = std::move(failure);
    });
    return !Failed();
  }
  queue_.Run([this, path, width = picture.width, height = picture.height,
              pixels = std::vector<std::uint8_t>(picture.pixels.begin(), picture.pixels.end()),
              colours = *picture.colours] {
    std::string failure;
    if (WriteIndexedPng(path, width, height, pixels, colours, &failure, transparent_)) return;
    const std::lock_guard lock(failureMutex_);
    if (failure_.empty()) failure_ = std::move(failure);
  });
  return !Failed();
}

bool PngFramesSink::Failed() {
  const std::lock_guard lock(failureMutex_);
  return !failure_.empty() && !Fail(failure_, kExitWriteFailed);
}

bool PngFramesSink::Finish() {
  queue_.Wait();
  return !Failed();
}

GifSink::GifSink(std::string path, std::vector<int> transparent, int colourCount, int threads)
    : path_(std::move(path)),
      transparent_(std::move(transparent)),
      keyColour_(transparent_.empty() ? -1 : transparent_.front()),
      colourCount_(colourCount),
      threads_(threads) {}

bool GifSink::Begin() {
  if (auto unsuitable = ReplacingFile::UnsuitableTarget(path_))
    return Fail(*unsuitable, kExitUsage);
  if (!gif_.Open(path_, keyColour_, colourCount_)) return Fail(gif_.Error(), kExitWriteFailed);
  return true;
}

bool GifSink::Add(const SinkPicture& picture) {
  if (!added_) {
    // A small picture is coded in less time than a thread takes to start and warm up: one
    // thread more for every 64 K pixels (2 for 320 x 200, all 8 of 8 cores from 640 x 480 on).
    constexpr long kPixelsPerThread = 65536;
    const long pixels = static_cast<long>(picture.width) * picture.height;
    gif_.SetThreads(static_cast<int>(std::min<long>(threads_, 1 + pixels / kPixelsPerThread)));
  }
  added_ = true;
  std::span<const std::uint8_t> pixels = picture.pixels;
  if (transparent_.size() > 1) {
    std::array<bool, 256> hidden{};
    for (const int index : transparent_) hidden[static_cast<std::size_t>(index & 0xFF)] = true;
    keyed_.assign(pixels.begin(), pixels.end());
    for (std::uint8_t& index : keyed_)
      if (hidden[index]) index = static_cast<std::uint8_t>(keyColour_);
    pixels = keyed_;
  }
  if (!gif_.AddFrame(picture.width, picture.height, pixels, *picture.colours, picture.delayMs))
    return Fail(gif_.Error(), kExitWriteFailed);
  return true;
}

bool GifSink::Finish() {
  if (gif_.Finish()) return true;
  // A run that showed nothing (the usage screen asked for) names the GIF it did not write.
  return Fail(added_ ? gif_.Error() : gif_.Error() + " for " + path_, kExitWriteFailed);
}

}  // namespace quelmo
