// Where quelmo-render's pictures go: each output is a sink that is begun, handed the pictures
// one by one and finished. The capture form and the decoded form hand theirs to the same sinks,
// so a new output format is one sink (and one option row).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "render/gif_writer.h"
#include "render/work_queue.h"
#include "runtime/colour_types.h"

namespace quelmo {

// The regular files a run reads, by device and inode, so that no output replaces one of them
// whatever name or link leads to it.
class RunInputs {
 public:
  explicit RunInputs(const std::vector<std::string>& inputs);
  // Why an output would replace an input: one of the files `outputs`, or a picture `pattern`
  // names in `framesDir` (when not empty). Nothing when none would.
  std::optional<std::string> ReplacedBy(const std::vector<std::string>& outputs,
                                        const std::string& framesDir, const char* pattern) const;

 private:
  struct Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const Identity&, const Identity&) = default;
  };
  static std::optional<Identity> IdentityOf(const std::string& path);
  std::optional<std::string> InputAt(const std::string& output) const;

  std::vector<std::pair<Identity, std::string>> inputs_;
};

// One picture: its number (from 1), size, indices row after row, colours and the time it stays.
// A true-colour picture (of a FLIC of 15, 16 or 24 bits) has its pixels in `rgb` too, 3 bytes
// each (red, green, blue): the indices and colours are then its quantised form, for a GIF, and
// absent unless a GIF was asked for.
struct SinkPicture {
  int number = 0;
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> pixels;
  const Rgb8Table* colours = nullptr;
  std::int64_t delayMs = 0;
  std::span<const std::uint8_t> rgb;
};

class PictureSink;

// An output of one file that an option asks for (--gif OUT.gif aside): where it goes, the
// palette indices that are transparent, and the columns of a sheet (0: as many as make it
// squarest).
struct SinkSettings {
  std::string path;
  std::vector<int> transparent;
  int columns = 0;
};
using SinkMaker = std::unique_ptr<PictureSink> (*)(const SinkSettings& settings);
struct SinkRequest {
  SinkMaker make = nullptr;
  std::string path;
};

class PictureSink {
 public:
  virtual ~PictureSink() = default;
  // Before the first picture; false (see Error) when the output cannot be started.
  virtual bool Begin() = 0;
  virtual bool Add(const SinkPicture& picture) = 0;
  // After the last picture of a run that went well; false (see Error) when the output cannot be
  // completed.
  virtual bool Finish() = 0;
  // After a run that failed: what is not complete is not left behind.
  virtual void Discard() {}

  const std::string& Error() const { return error_; }
  // The exit code of the failure: a target that is not a regular file is the command line's
  // mistake, anything else a write failure.
  int FailureCode() const { return failureCode_; }

 protected:
  bool Fail(std::string error, int code);

 private:
  std::string error_;
  int failureCode_ = 0;
};

// Each picture as an 8-bit indexed PNG file (a true-colour one: an RGB PNG) in a folder (made
// when begun), named by its number
// through a printf pattern ("frame-%04d.png"), with the indices `transparent` (0 to 255) marked.
// With `threads` above one, pictures are coded and written on that many threads, the failure of
// one told at the next Add or at Finish.
class PngFramesSink : public PictureSink {
 public:
  PngFramesSink(std::string dir, const char* pattern, std::vector<int> transparent = {},
                int threads = 1);
  bool Begin() override;
  bool Add(const SinkPicture& picture) override;
  bool Finish() override;
  void Discard() override { queue_.Wait(); }
  std::string PathOf(int number) const;

 private:
  bool Failed();

  std::string dir_;
  const char* pattern_;
  std::vector<int> transparent_;
  std::mutex failureMutex_;
  std::string failure_;
  WorkQueue queue_;  // last: gone, with its work done, before what the work uses
};

// The pictures as one looping animated GIF, put in place when finished (see AnimatedGifWriter).
// A GIF has one transparent index: the first of `transparent`, which the others are shown as.
class GifSink : public PictureSink {
 public:
  GifSink(std::string path, std::vector<int> transparent = {}, int colourCount = 256,
          int threads = 1);
  bool Begin() override;
  bool Add(const SinkPicture& picture) override;
  bool Finish() override;
  void Discard() override { gif_.Discard(); }

 private:
  std::string path_;
  std::vector<int> transparent_;
  int keyColour_;
  std::vector<std::uint8_t> keyed_;  // a picture with every transparent index the key colour
  int colourCount_;
  int threads_;
  bool added_ = false;
  AnimatedGifWriter gif_;
};

}  // namespace quelmo
