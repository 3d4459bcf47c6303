#include "render/picture_sink.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "render/png_image.h"
#include "runtime/exit_code.h"
#include "runtime/files.h"

namespace quelmo {

bool PictureSink::Fail(std::string error, int code) {
  error_ = std::move(error);
  failureCode_ = code;
  return false;
}

PngFramesSink::PngFramesSink(std::string dir, const char* pattern, int transparent)
    : dir_(std::move(dir)), pattern_(pattern), transparent_(transparent) {}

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
  std::string failure;
  if (!WriteIndexedPng(path, picture.width, picture.height, picture.pixels, *picture.colours,
                       &failure, transparent_))
    return Fail(failure, kExitWriteFailed);
  return true;
}

GifSink::GifSink(std::string path, int keyColour, int colourCount)
    : path_(std::move(path)), keyColour_(keyColour), colourCount_(colourCount) {}

bool GifSink::Begin() {
  if (auto unsuitable = ReplacingFile::UnsuitableTarget(path_))
    return Fail(*unsuitable, kExitUsage);
  if (!gif_.Open(path_, keyColour_, colourCount_)) return Fail(gif_.Error(), kExitWriteFailed);
  return true;
}

bool GifSink::Add(const SinkPicture& picture) {
  added_ = true;
  if (!gif_.AddFrame(picture.width, picture.height, picture.pixels, *picture.colours,
                     picture.delayMs))
    return Fail(gif_.Error(), kExitWriteFailed);
  return true;
}

bool GifSink::Finish() {
  if (gif_.Finish()) return true;
  // A run that showed nothing (the usage screen asked for) names the GIF it did not write.
  return Fail(added_ ? gif_.Error() : gif_.Error() + " for " + path_, kExitWriteFailed);
}

}  // namespace quelmo
