// Building the frame list from a file, and reading frames back during play.
#include "flic/frame_list.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "flic/flic_bytes.h"
#include "runtime/runtime.h"
#include "testing/temp_dir.h"

namespace quelmo {
namespace {

// One frame of a single BLACK chunk; `tag` bytes of PSTAMP make frames tell apart by size.
Bytes BlackChunks(std::size_t tag = 0) {
  Bytes chunks;
  AppendChunk(chunks, kChunkBlack);
  if (tag > 0) AppendChunk(chunks, kChunkPostageStamp, Bytes(tag, 0));
  return chunks;
}

// A file of `frames` frames after a header that claims `frameCount`.
Bytes FileOf(std::uint16_t magic, std::uint16_t frameCount, int frames) {
  Bytes file = FlicHeaderBytes(magic, frameCount);
  for (int i = 0; i < frames; ++i) AppendFrame(file, 2, BlackChunks(static_cast<std::size_t>(i)));
  return file;
}

// Frame starts in the file, from its own frame headers (of which the last may be cut short
// after its chunk count).
std::vector<std::uint32_t> FrameStarts(const Bytes& file, std::uint32_t first = 128) {
  std::vector<std::uint32_t> starts;
  for (std::uint32_t at = first; at + 8 <= file.size();) {
    starts.push_back(at);
    const std::uint32_t size = file[at] | file[at + 1] << 8 | file[at + 2] << 16 |
                               static_cast<std::uint32_t>(file[at + 3]) << 24;
    if (size == 0) break;
    at += size;
  }
  return starts;
}

class FrameListTest : public ::testing::Test {
 protected:
  void TearDown() override { SetMemoryLimit(std::nullopt); }

  // Opens `bytes` as a file; the test fails when it does not open.
  void Open(const Bytes& bytes) {
    const std::string path = dir_.Write("anim.flc", bytes);
    ASSERT_TRUE(OpenFlic(flic_, path));
  }

  // Calls LoadFrameList as the player reads a 320 x 200 file and returns the run-time error it
  // reports, or -1 when there is none (its report in report_).
  int Load() {
    report_ = LoadFrameList(flic_, PlayerReadingOf(flic_.fileHeader));
    return report_.runTimeError != 0 ? report_.runTimeError : -1;
  }
  std::span<const std::uint8_t> ReadFrameData(const FrameRecord& record) {
    OpenFlicSource source(flic_.file);
    return quelmo::ReadFrameData(source, record, buffer_);
  }

  testing::TempDir dir_;
  FlicFile flic_;
  FrameListReport report_;
  std::vector<std::uint8_t> buffer_;
};

struct WalkCase {
  std::string name;
  std::function<Bytes()> file;
  std::size_t records;
};

std::ostream& operator<<(std::ostream& out, const WalkCase& c) {
  return out << c.name;
}

const WalkCase kWalkCases[] = {
    {"RingFrameGetsNoRecord", [] { return FileOf(0xAF11, 3, 4); }, 3},
    {"FrameCountOne", [] { return FileOf(0xAF11, 1, 4); }, 1},
    {"FrameCountZeroTakesEveryFrameRingIncluded", [] { return FileOf(0xAF12, 0, 4); }, 4},
    {"FewerFramesThanFrameCount", [] { return FileOf(0xAF11, 10, 3); }, 3},
    {"FirstFrameMagicIsNotExamined",
     [] {
       Bytes file = FileOf(0xAF11, 2, 3);
       SetWord(file, 128 + 4, 0x1234);
       return file;
     },
     2},
    {"PrefixMagicCountsAsAFrame",
     [] {
       Bytes file = FlicHeaderBytes(0xAF12, 3);
       for (std::uint16_t magic : {0xF1FA, 0xF100, 0xF1FA})
         AppendFrame(file, 1, BlackChunks(), magic);
       return file;
     },
     3},
    {"FlcStartsAtItsFirstFrameOffset",
     [] {
       Bytes file = FlicHeaderBytes(0xAF12, 2, 320, 200, 128 + 40);
       AppendFrame(file, 1, Bytes(24, 0xEE), 0xF100);  // a prefix block the offset jumps over
       for (int i = 0; i < 2; ++i) AppendFrame(file, 1, BlackChunks());
       return file;
     },
     2},
    {"LastFrameRunningPastTheFileEnd",
     [] {
       Bytes file = FileOf(0xAF11, 5, 2);
       file.resize(file.size() - 3);
       return file;
     },
     2},
    {"LastHeaderCutShortButWithItsMagic",
     [] {
       Bytes file = FileOf(0xAF11, 5, 2);
       AppendFrame(file, 1, BlackChunks());
       file.resize(file.size() - BlackChunks().size() - 8);
       return file;
     },
     3},
    {"FrameDataFillingTheScratchBufferExactly",
     [] {
       Bytes file = FlicHeaderBytes(0xAF12, 2);
       AppendFrame(file, 1, Bytes(kScratchBufferBytes, 0));
       AppendFrame(file, 1, BlackChunks());
       return file;
     },
     2},
};

class FrameListWalkTest : public FrameListTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(FrameListWalkTest, OneRecordPerFrameLinkedToTheNext) {
  const Bytes file = GetParam().file();
  Open(file);
  ASSERT_EQ(Load(), -1);
  EXPECT_TRUE(report_.Built());
  EXPECT_EQ(report_.badFrame, 0u);
  EXPECT_EQ(flic_.state, FlicStateOpen);
  ASSERT_EQ(report_.frames.size(), GetParam().records);

  const std::vector<std::uint32_t> starts = FrameStarts(file, flic_.fileHeader.firstFrameOffset);
  for (std::size_t i = 0; i < report_.frames.size(); ++i) {
    const FrameRecord& record = report_.frames[i];
    const std::uint32_t start = starts[i];
    EXPECT_EQ(record.location, 1);
    // The data follows the header, or as much of it as the file holds.
    EXPECT_EQ(record.dataPos, std::min<std::size_t>(start + 16, file.size())) << "record " << i;
    const std::uint32_t sizeInFile = file[start] | file[start + 1] << 8 | file[start + 2] << 16;
    EXPECT_EQ(record.header.frameSize, sizeInFile - 16) << "record " << i;
    EXPECT_EQ(record.header.chunkCount, file[start + 6] | file[start + 7] << 8);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameListWalkTest, ::testing::ValuesIn(kWalkCases),
                         [](const auto& info) { return info.param.name; });

// A frame list that cannot be built: a bad frame is reported (the caller stops the program),
// a file that cannot be read stops it with a run-time error.
struct StopCase {
  std::string name;
  std::function<Bytes()> file;
  int exitCode;          // -1: no stop
  std::size_t badFrame;  // the frame the report names
};

std::ostream& operator<<(std::ostream& out, const StopCase& c) {
  return out << c.name;
}

// A file of three frames whose frame `index` has its header field at `offset` set to `value`.
std::function<Bytes()> WithFrameField(int index, std::size_t offset, std::uint32_t value,
                                      bool wide) {
  return [=] {
    Bytes file = FileOf(0xAF11, 3, 3);
    const auto starts = FrameStarts(file);
    if (wide) {
      SetDoubleWord(file, starts[index] + offset, value);
    } else {
      SetWord(file, starts[index] + offset, static_cast<std::uint16_t>(value));
    }
    return file;
  };
}

const StopCase kStopCases[] = {
    {"BadMagicOnALaterFrame", WithFrameField(1, 4, 0xF1FB, false), -1, 2},
    {"BadMagicOnTheLastFrame", WithFrameField(2, 4, 0x0000, false), -1, 3},
    {"FrameSizeUnderItsHeader", WithFrameField(1, 0, 15, true), -1, 2},
    {"FirstFrameSizeZero", WithFrameField(0, 0, 0, true), -1, 1},
    {"FrameDataLargerThanTheScratchBuffer", WithFrameField(1, 0, 16 + 65535, true), -1, 2},
    {"FrameSizeThatWouldWrapTheWalk", WithFrameField(1, 0, 0xFFFFFFF0, true), -1, 2},
    {"FirstHeaderCutShort",
     [] {
       Bytes file = FlicHeaderBytes(0xAF11, 2);
       file.resize(file.size() + 15, 0);
       return file;
     },
     kExitReadError, 0},
    {"NoFrameAtAll", [] { return FlicHeaderBytes(0xAF11, 2); }, kExitReadError, 0},
};

class FrameListStopTest : public FrameListTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(FrameListStopTest, BuildsNothing) {
  Open(GetParam().file());
  ::testing::internal::CaptureStderr();
  const int code = Load();
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, GetParam().exitCode);
  if (code == -1) {
    EXPECT_EQ(report_.badFrame, GetParam().badFrame);
  }
  // The list reports what is wrong and says nothing: stopping is the program driver's.
  EXPECT_EQ(errors, "");
  EXPECT_FALSE(report_.Built());
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameListStopTest, ::testing::ValuesIn(kStopCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(FrameListTest, FreeMemoryEqualToTheListPassesOneByteLessDoesNot) {
  const Bytes file = FileOf(0xAF11, 3, 4);
  Open(file);
  SetMemoryLimit(3 * sizeof(FrameRecord) - 1);
  EXPECT_EQ(Load(), -1);
  EXPECT_EQ(flic_.state, FlicStateNoMemory);
  EXPECT_FALSE(report_.Built());
  EXPECT_EQ(report_.badFrame, 0u);

  SetMemoryLimit(std::nullopt);
  FlicFile again;
  ASSERT_TRUE(OpenFlic(again, dir_.Write("again.fli", file)));
  SetMemoryLimit(3 * sizeof(FrameRecord));
  EXPECT_EQ(LoadFrameList(again, PlayerReadingOf(again.fileHeader)).frames.size(), 3u);
  EXPECT_EQ(again.state, FlicStateOpen);
}

TEST_F(FrameListTest, FrameCountZeroOutgrowingMemoryStopsAsAFullHeap) {
  Open(FileOf(0xAF12, 0, 4));
  SetMemoryLimit(2 * sizeof(FrameRecord));
  // The list reports the run-time error; the program's driver says it and stops.
  EXPECT_EQ(Load(), kExitHeapOverflow);
}

TEST_F(FrameListTest, FrameCountZeroStopsAfter65536Records) {
  // Frames of a bare header each: the 16-bit count of records comes round to the frame count 0.
  Bytes file = FlicHeaderBytes(0xAF11, 0);
  for (int i = 0; i < 70000; ++i) AppendFrame(file, 0, {});
  Open(file);
  ASSERT_EQ(Load(), -1);
  EXPECT_EQ(report_.frames.size(), 65536u);
}

TEST_F(FrameListTest, SecondCallBuildsTheSameListWhereverTheFileStands) {
  const Bytes file = FileOf(0xAF11, 3, 4);
  Open(file);
  ASSERT_EQ(Load(), -1);
  const std::vector<FrameRecord> first = report_.frames;
  ASSERT_TRUE(flic_.file.Seek(1000));
  ASSERT_EQ(Load(), -1);
  ASSERT_EQ(report_.frames.size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i)
    EXPECT_EQ(report_.frames[i].dataPos, first[i].dataPos);
}

TEST_F(FrameListTest, ReadFrameDataReadsTheChunksOfAnyFrame) {
  Bytes file = FlicHeaderBytes(0xAF11, 3);
  std::vector<Bytes> chunks;
  for (int i = 0; i < 3; ++i) {
    chunks.push_back(BlackChunks(static_cast<std::size_t>(10 * i + 1)));
    chunks.back().back() = static_cast<std::uint8_t>(i + 1);
    AppendFrame(file, 2, chunks.back());
  }
  Open(file);
  ASSERT_EQ(Load(), -1);
  for (int i : {2, 0, 1, 2}) {
    std::span<const std::uint8_t> data = ReadFrameData(report_.frames[i]);
    EXPECT_EQ(Bytes(data.begin(), data.end()), chunks[i]) << "frame " << i;
    EXPECT_EQ(data.data(), buffer_.data()) << "one buffer for every frame";
  }
}

TEST_F(FrameListTest, ReadFrameDataGivesOnlyWhatArrivedFromACutFile) {
  Bytes file = FileOf(0xAF11, 2, 2);
  file.resize(file.size() - 5);
  Open(file);
  ASSERT_EQ(Load(), -1);
  ASSERT_EQ(report_.frames.size(), 2u);
  EXPECT_EQ(ReadFrameData(report_.frames[1]).size(), report_.frames[1].header.frameSize - 5);

  FrameRecord beyond = report_.frames[1];
  beyond.dataPos = 1u << 30;
  EXPECT_TRUE(ReadFrameData(beyond).empty());
}

// A (sparse) file of 65,535 frames of 65,550 bytes: its last frames lie past 4 GiB, where a
// 32-bit position would come round to the start of the file.
TEST_F(FrameListTest, FramesPastFourGibAreReadFromTheirPlace) {
  constexpr std::uint16_t kFrames = 65535;
  constexpr std::uint64_t kFrameBytes = 65550;
  const std::string path = (dir_.path() / "huge.flc").string();
  const Bytes header = FlicHeaderBytes(0xAF12, kFrames);
  {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, header.data(), header.size(), 0), static_cast<ssize_t>(header.size()));
    Bytes frameHeader;  // the header alone: the frame's data is the file's zeros
    AppendFrame(frameHeader, 0, {}, kFrameMagic, static_cast<std::uint32_t>(kFrameBytes));
    for (std::uint64_t i = 0; i < kFrames; ++i) {
      const auto at = static_cast<off_t>(128 + i * kFrameBytes);
      ASSERT_EQ(pwrite(fd, frameHeader.data(), frameHeader.size(), at), 16);
    }
    // A mark at the start of the last frame's data.
    const std::uint8_t mark[] = {0x5A, 0xA5};
    ASSERT_EQ(pwrite(fd, mark, 2, static_cast<off_t>(128 + (kFrames - 1) * kFrameBytes + 16)), 2);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(128 + kFrames * kFrameBytes)), 0);
    close(fd);
  }
  ASSERT_TRUE(OpenFlic(flic_, path));
  ASSERT_EQ(Load(), -1);
  ASSERT_EQ(report_.frames.size(), kFrames);
  const FrameRecord& last = report_.frames.back();
  EXPECT_EQ(last.dataPos, 128 + (kFrames - 1) * kFrameBytes + 16);
  EXPECT_GT(last.dataPos, std::uint64_t{1} << 32);
  std::span<const std::uint8_t> data = ReadFrameData(last);
  ASSERT_EQ(data.size(), kFrameBytes - 16);
  EXPECT_EQ(data[0], 0x5A);
  EXPECT_EQ(data[1], 0xA5);
}

}  // namespace
}  // namespace quelmo
