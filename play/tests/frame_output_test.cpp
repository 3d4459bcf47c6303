// A decoded frame's colours on the colour registers, and the stops for damaged frames.
#include "play/frame_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "display/adapter.h"
#include "display/graphics.h"
#include "display/graphics_start.h"
#include "display/palette_registers.h"
#include "flic/flic_bytes.h"
#include "flic/frame_list.h"
#include "flic/palette.h"
#include "flic/play_order.h"
#include "runtime/runtime.h"
#include "testing/console_capture.h"
#include "testing/started_modules.h"
#include "testing/stop_code.h"
#include "testing/temp_dir.h"

namespace quelmo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A frame of `chunks` decoded and applied as play does, on a started 320 x 200 screen.
class FrameOutputTest : public testing::StartedModulesTest {
 protected:
  void SetUp() override {
    AdapterClass = kAdapterVga;
    StartGraphics();
    GfxSetMode(kMode320x200);
    flic_.name = "ANIM.FLI";
    flic_.image.assign(kFrameImageBytes, 0xAA);
    flic_.currentFrame = 4;
    order_.emplace(flic_);
  }
  void TearDown() override { order_.reset(); }

  void DecodeAndApply(const Bytes& chunks, std::uint16_t chunkCount) {
    frame_ = chunks;
    FrameHeader header;
    header.frameSize = static_cast<std::uint32_t>(chunks.size());
    header.chunkCount = chunkCount;
    ApplyFrameOutcome(DecodeFrame(frame_, header), flic_);
  }

  FlicFile flic_;
  std::optional<PlayOrder> order_;
  Bytes frame_;
};

TEST_F(FrameOutputTest, WrittenColoursReachTheUnprotectedRegistersInSixBits) {
  const std::array<Rgb, 256> before = GfxScreen().registers;
  ProtectedColours.set(4);
  Bytes chunks;
  // 8-bit components, then 6-bit: the later chunk wins entry 5; 70 keeps 6 bits on the register.
  AppendChunk(chunks, kChunkColor256, {1, 0, 3, 3, 0xFF, 0, 0, 8, 8, 8, 0xFF, 0xFF, 0xFF});
  AppendChunk(chunks, kChunkColor64, {1, 0, 5, 2, 1, 2, 3, 70, 63, 0});
  DecodeAndApply(chunks, 2);

  std::array<Rgb, 256> expected = before;
  expected[3] = {63, 0, 0};
  expected[5] = {1, 2, 3};
  expected[6] = {6, 63, 0};
  EXPECT_EQ(GfxScreen().registers, expected);
  EXPECT_EQ(Palette[4], (Rgb{2, 2, 2}));  // the animation's colour is kept for later
}

TEST_F(FrameOutputTest, FrameWithoutPaletteChunksLeavesTheRegistersUntouched) {
  const std::uint64_t changesBefore = GfxScreen().changeCount;
  for (int i = 0; i < 256; ++i) Palette[i] = {9, 9, 9};
  Bytes chunks;
  AppendChunk(chunks, kChunkPostageStamp);
  DecodeAndApply(chunks, 1);
  EXPECT_EQ(GfxScreen().registers, GfxDefaultRegisters());
  EXPECT_EQ(GfxScreen().changeCount, changesBefore);
}

TEST_F(FrameOutputTest, UnknownChunkStopsAfterTheChunksBeforeIt) {
  Bytes chunks;
  AppendChunk(chunks, kChunkColor64, {1, 0, 7, 1, 1, 2, 3});
  AppendChunk(chunks, kChunkBlack);
  AppendChunk(chunks, 25);
  AppendChunk(chunks, kChunkFliCopy, Bytes(kFramePixelCount, 9));
  flic_.givenName = "anim";
  testing::ConsoleCapture console;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(testing::StopCodeOf([&] { DecodeAndApply(chunks, 4); }), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quelmo: anim: frame 5 is damaged\n");
  EXPECT_EQ(console.Text(), "bad frame in ANIM.FLI\n");
  EXPECT_FALSE(GfxScreen().graphicsShown);
  EXPECT_TRUE(std::all_of(order_->Picture().begin(), order_->Picture().end(),
                          [](auto p) { return p == 0; }));
  EXPECT_EQ(GfxScreen().registers[7], (Rgb{1, 2, 3}));
}

TEST_F(FrameOutputTest, ProtectedIndexChangesPaletteButNotItsRegister) {
  ProtectedColours.set(3);
  const Rgb registerBefore = GfxScreen().registers[3];
  Bytes chunks;
  AppendChunk(chunks, kChunkColor64, {1, 0, 3, 2, 10, 11, 12, 20, 21, 22});
  DecodeAndApply(chunks, 1);
  EXPECT_EQ(Palette[3], (Rgb{10, 11, 12}));
  EXPECT_EQ(GfxScreen().registers[3], registerBefore);
  EXPECT_EQ(GfxScreen().registers[4], (Rgb{20, 21, 22}));

  WritePalette(Palette);
  EXPECT_EQ(GfxScreen().registers[3], registerBefore);
  ProtectedColours.reset(3);
  WritePalette(Palette);
  EXPECT_EQ(GfxScreen().registers[3], (Rgb{10, 11, 12}));
}

TEST_F(FrameOutputTest, WritePaletteSkipsEveryProtectedIndex) {
  for (int i = 0; i < 256; ++i) Palette[i] = {static_cast<std::uint8_t>(i % 64), 5, 6};
  ProtectedColours.set();
  const std::array<Rgb, 256> before = GfxScreen().registers;
  WritePalette(Palette);
  EXPECT_EQ(GfxScreen().registers, before);
  ProtectedColours.reset();
  WritePalette(Palette);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(GfxScreen().registers[i], Palette[i]) << i;
}

// The frame list as the player builds it: a bad frame header stops the program, a list built
// takes the screen's corner as the starting picture.
class FrameListOutputTest : public FrameOutputTest {
 protected:
  void Open(const Bytes& file) {
    order_.reset();
    flic_ = FlicFile{};
    ASSERT_TRUE(OpenFlic(flic_, dir_.Write("anim.fli", file)));
    flic_.givenName = "anim.fli";
  }
  testing::TempDir dir_;
};

TEST_F(FrameListOutputTest, BadFrameHeaderStopsTheProgram) {
  Bytes file = BlackFli(3);
  SetWord(file, 128 + 22 + 4, 0xF1FB);  // the second frame's magic
  Open(file);
  testing::ConsoleCapture console;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(testing::StopCodeOf([&] { LoadFrameListOrStop(flic_); }), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quelmo: anim.fli: frame 2 is damaged\n");
  EXPECT_EQ(console.Text(), "Bad Frame in " + flic_.name + "\n");
  EXPECT_FALSE(GfxScreen().graphicsShown);
  EXPECT_FALSE(flic_.HasFrameList());
}

TEST_F(FrameListOutputTest, BuiltListStartsThePictureFromTheScreensCorner) {
  GfxSetFill(kFillSolid, 17);
  GfxBar(0, 0, GfxMaxX(), GfxMaxY());
  Open(BlackFli(2));
  LoadFrameListOrStop(flic_);
  ASSERT_EQ(flic_.frames.size(), 2u);
  // The FrameImage carries the 320 x 200 size header for the play loop's puts.
  EXPECT_EQ(Bytes(flic_.image.begin(), flic_.image.begin() + 4), (Bytes{63, 1, 199, 0}));
  EXPECT_TRUE(std::all_of(flic_.image.begin() + 4, flic_.image.begin() + 4 + kFramePixelCount,
                          [](auto p) { return p == 17; }));
}

}  // namespace
}  // namespace quelmo
