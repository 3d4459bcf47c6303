// Real FLIC files, whole and damaged, through the frame list and the decoders as play uses them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "flic/decode.h"
#include "flic/flic_reader.h"
#include "flic/frame_list.h"
#include "runtime/runtime.h"
#include "testing/temp_dir.h"

namespace quelmo {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Reads the whole file as binary; a file that does not open gives no bytes.
Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Width and height are little-endian words at offsets 8 and 10: bytes 0x40 0x01 give 320. Anything
// under 12 bytes counts as another size.
bool Is320x200(const Bytes& file) {
  return file.size() >= 12 && (file[8] | file[9] << 8) == 320 && (file[10] | file[11] << 8) == 200;
}

// What one play run ends with; an empty stopCode means both rounds finished.
struct PlayOutcome {
  bool opened = false;
  std::optional<int> stopCode;  // the program's own stop, when one came (0: a damaged frame)
  std::size_t records = 0;
};

class SamplesTest : public ::testing::Test {
 protected:
  // With no sample folder, every test of the fixture is skipped rather than failed.
  void SetUp() override {
    folder_ = QUELMO_SHARED_SAMPLES;
    if (!fs::is_directory(folder_)) GTEST_SKIP() << "no sample folder at " << folder_;
  }

  // Skips the .tsv tables such as MANIFEST.tsv. It sorts because directory order is unspecified,
  // so files, and the random draws spent on them, come in the same order on each run.
  std::vector<fs::path> SampleFiles() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      if (entry.is_regular_file() && entry.path().extension() != ".tsv")
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  // Opens the file, builds its list and decodes every frame twice round, as play would.
  PlayOutcome PlayTwiceRound(const std::string& path) {
    PlayOutcome outcome;
    FlicFile flic;
    ::testing::internal::CaptureStderr();
    // A ProgramExit thrown anywhere inside becomes the stop code. The captured stderr is read
    // after the catch, so the capture is closed on every path.
    try {
      outcome.opened = OpenFlic(flic, path);
      if (outcome.opened) {
        const PlayerReading reading = PlayerReadingOf(flic.fileHeader);
        const FrameListReport list = LoadFrameList(flic, reading);
        if (list.badFrame != 0) outcome.stopCode = 0;
        // Set after the bad-frame stop, so a run-time error wins when a report carries both.
        if (list.runTimeError != 0) outcome.stopCode = list.runTimeError;
        outcome.records = list.frames.size();
        if (list.Built()) {
          OpenFlicSource source(flic.file);
          const FlicHeaderFacts facts = ExamineFlicHeader(flic.fileHeader.bytes);
          FlicFrameDecoder decoder(source, facts, Rgb8Table{}, reading.rules);
          // k runs over twice the list, and k % size wraps to the first record. Three records
          // decode 0, 1, 2, 0, 1, 2, and the loop ends at the first stop.
          for (std::size_t k = 0; k < 2 * list.frames.size() && !outcome.stopCode; ++k) {
            if (decoder.DecodeRecord(list.frames[k % list.frames.size()]).damaged) {
              outcome.stopCode = 0;
            }
          }
        }
      }
    } catch (const ProgramExit& exit) {
      outcome.stopCode = exit.code;
    }
    ::testing::internal::GetCapturedStderr();
    return outcome;
  }

  fs::path folder_;
  testing::TempDir dir_;
};

TEST_F(SamplesTest, EveryFilePlaysTwiceRound) {
  for (const fs::path& path : SampleFiles()) {
    SCOPED_TRACE(path.filename().string());
    const Bytes file = ReadAll(path);
    const PlayOutcome outcome = PlayTwiceRound(path.string());
    // The outcome is still computed first, so other sizes must open, load and decode without
    // crashing.
    if (!Is320x200(file)) continue;  // the player refuses these sizes; not crashing is enough
    EXPECT_TRUE(outcome.opened);
    EXPECT_FALSE(outcome.stopCode.has_value()) << "stopped with " << *outcome.stopCode;
    // The header's frame count is the word at offset 6; a 320 x 200 sample must yield exactly that
    // many records.
    EXPECT_EQ(outcome.records, static_cast<std::size_t>(file[6] | file[7] << 8));
  }
}

// Files whose ring frame, decoded after the last frame, gives the first picture back.
std::vector<std::string> FilesWithRingBackToFirst(const fs::path& manifest) {
  // The first line names the columns; column maps each name to its index, so column order in the
  // manifest does not matter.
  std::ifstream in(manifest);
  std::string line;
  std::getline(in, line);
  std::map<std::string, int> column;
  {
    std::istringstream header(line);
    std::string name;
    for (int i = 0; std::getline(header, name, '\t'); ++i) column[name] = i;
  }
  std::vector<std::string> files;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream row(line);
    for (std::string field; std::getline(row, field, '\t');) fields.push_back(field);
    // at() throws on an unknown column or a short row, which fails the test instead of reading
    // past the row.
    const auto field = [&](const char* name) { return fields.at(column.at(name)); };
    if (field("width") == "320" && field("height") == "200" &&
        field("last_decoded_equals_first").rfind("yes", 0) == 0) {
      files.push_back(field("file"));
    }
  }
  return files;
}

TEST_F(SamplesTest, RingFrameLeadsBackToTheFirstPicture) {
  const std::vector<std::string> files = FilesWithRingBackToFirst(folder_ / "MANIFEST.tsv");
  // An empty selection would pass with nothing checked, so it fails instead.
  ASSERT_FALSE(files.empty());
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    FlicFile flic;
    ASSERT_TRUE(OpenFlic(flic, (folder_ / name).string()));
    const FrameListReport list = LoadFrameList(flic, PlayerReadingOf(flic.fileHeader));
    ASSERT_TRUE(list.Built());
    OpenFlicSource source(flic.file);
    const FlicHeaderFacts facts = ExamineFlicHeader(flic.fileHeader.bytes);
    FlicFrameDecoder decoder(source, facts, Rgb8Table{}, kPlayerRules);
    Bytes first;
    for (const FrameRecord& record : list.frames) {
      decoder.DecodeRecord(record);
      // Keeps the pixels after the first record, before later frames change them.
      if (first.empty()) first.assign(decoder.Pixels().begin(), decoder.Pixels().end());
    }
    // The ring frame follows the last record; it has no record of its own.
    const FrameRecord& last = list.frames.back();
    const Bytes file = ReadAll(folder_ / name);
    // The record's data ends where the next frame begins: dataPos 1000 with frameSize 500 puts the
    // ring header at 1500 and its data at 1516.
    const std::size_t ringStart = std::size_t{last.dataPos} + last.header.frameSize;
    ASSERT_LE(ringStart + 16, file.size());
    FrameRecord ring;
    // Reads the frame size in 24 bits and takes off the 16-byte header, matching how records hold
    // frameSize.
    ring.header.frameSize =
        (file[ringStart] | file[ringStart + 1] << 8 | file[ringStart + 2] << 16) - 16u;
    ring.header.chunkCount =
        static_cast<std::uint16_t>(file[ringStart + 6] | file[ringStart + 7] << 8);
    ring.dataPos = static_cast<std::uint32_t>(ringStart + 16);
    decoder.DecodeRecord(ring);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), decoder.Pixels().begin()));
  }
}

TEST_F(SamplesTest, CutAndChangedCopiesNeverCrash) {
  // A fixed seed makes the damaged copies the same on each run, so a failure repeats.
  std::mt19937 random(20240601);
  for (const fs::path& path : SampleFiles()) {
    const Bytes original = ReadAll(path);
    if (!Is320x200(original)) continue;
    SCOPED_TRACE(path.filename().string());
    std::vector<Bytes> variants;
    // 100 cuts inside the 128-byte file header, 130 and 144 inside and at the end of the first
    // frame header, 150 into its first chunk. min keeps short files from cutting past their end.
    for (std::size_t cut : {std::size_t{100}, std::size_t{130}, std::size_t{144}, std::size_t{150},
                            std::size_t{1000}, original.size() / 3, original.size() - 1}) {
      variants.emplace_back(original.begin(), original.begin() + std::min(cut, original.size()));
    }
    for (int variant = 0; variant < 24; ++variant) {
      Bytes changed = original;
      // Half the variants aim at the first frames, where headers and chunk headers lie thick;
      // the rest anywhere in the file.
      const std::size_t span =
          variant % 2 == 0 ? std::min<std::size_t>(original.size(), 4096) : original.size();
      // Each variant changes between 1 and 16 bytes.
      const int changes = 1 + static_cast<int>(random() % 16);
      for (int i = 0; i < changes; ++i) {
        changed[random() % span] = static_cast<std::uint8_t>(random());
      }
      variants.push_back(std::move(changed));
    }
    for (std::size_t i = 0; i < variants.size(); ++i) {
      SCOPED_TRACE("variant " + std::to_string(i));
      const std::string copy = dir_.Write("damaged.flc", variants[i]);
      const PlayOutcome outcome = PlayTwiceRound(copy);
      // Only the program's own stops may end a damaged file's play: a bad frame (0) or a
      // run-time stop on a cut first header (100).
      if (outcome.stopCode) {
        EXPECT_TRUE(*outcome.stopCode == 0 || *outcome.stopCode == 100) << *outcome.stopCode;
      }
    }
  }
}

}  // namespace
}  // namespace quelmo
