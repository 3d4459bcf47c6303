// A decoded frame's colours on the colour registers.
#include "play/frame_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "display/adapter.h"
#include "display/graphics.h"
#include "display/graphics_start.h"
#include "display/palette_registers.h"
#include "flic/flic_bytes.h"
#include "play/play.h"
#include "testing/started_modules.h"

namespace quelmo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A frame of `chunks` decoded and applied as play does, on a started 320 x 200 screen.
class FrameOutputTest : public testing::StartedModulesTest {
 protected:
  void SetUp() override {
    // The VGA adapter and the 320 x 200 mode give the colour registers that ApplyFrameColours
    // writes.
    AdapterClass = kAdapterVga;
    StartGraphics();
    GfxSetMode(kMode320x200);
  }

  // Decodes `chunks` into the fixture's pixels and colours under kPlayerRules, then applies the
  // outcome to the registers, in the order PlayFlic uses after each decode.
  void DecodeAndApply(const Bytes& chunks, std::uint16_t chunkCount) {
    frame_ = chunks;
    outcome_ = DecodeFrame(frame_, chunkCount, PictureView{pixels_, kFlicWidth, kFlicHeight},
                           colours_, kPlayerRules);
    ApplyFrameColours(outcome_, colours_);
  }

  // The pixels start as 0xAA, so a chunk that clears or fills them shows.
  Bytes pixels_ = Bytes(kFramePixelCount, 0xAA);
  Rgb8Table colours_{};
  FrameOutcome outcome_;
  Bytes frame_;
};

TEST_F(FrameOutputTest, WrittenColoursReachTheUnprotectedRegistersInSixBits) {
  const std::array<Rgb, 256> before = GfxScreen().registers;
  // Index 4 is protected, so only its Palette entry may change.
  ProtectedColours.set(4);
  Bytes chunks;
  // 8-bit components, then 6-bit: the later chunk wins entry 5; 70 keeps 6 bits on the register.
  AppendChunk(chunks, kChunkColor256, {1, 0, 3, 3, 0xFF, 0, 0, 8, 8, 8, 0xFF, 0xFF, 0xFF});
  // Each chunk has one packet (its count as two bytes, 1 and 0), then a skip and a count: the
  // 8-bit chunk sets entries 3, 4 and 5, and this chunk sets entries 5 and 6.
  AppendChunk(chunks, kChunkColor64, {1, 0, 5, 2, 1, 2, 3, 70, 63, 0});
  DecodeAndApply(chunks, 2);

  std::array<Rgb, 256> expected = before;
  // The 8-bit 0xFF becomes 63; on entry 4 the 8-bit 8 becomes 2 in the Palette.
  expected[3] = {63, 0, 0};
  expected[5] = {1, 2, 3};
  expected[6] = {6, 63, 0};
  EXPECT_EQ(GfxScreen().registers, expected);
  EXPECT_EQ(Palette[4], (Rgb{2, 2, 2}));  // the animation's colour is kept for later
}

// A frame whose only chunk is a postage stamp sets no colours, so no register is written even
// though the Palette differs from the registers: ApplyFrameColours does not push the whole
// Palette.
TEST_F(FrameOutputTest, FrameWithoutPaletteChunksLeavesTheRegistersUntouched) {
  const std::uint64_t changesBefore = GfxScreen().changeCount;
  for (int i = 0; i < 256; ++i) Palette[i] = {9, 9, 9};
  Bytes chunks;
  AppendChunk(chunks, kChunkPostageStamp);
  DecodeAndApply(chunks, 1);
  EXPECT_EQ(GfxScreen().registers, GfxDefaultRegisters());
  EXPECT_EQ(GfxScreen().changeCount, changesBefore);
}

// Chunk type 25 is one the decoder does not know. The outcome is damaged and names it; the colour
// and black chunks before it have taken effect (register 7, pixels 0), but the copy chunk after
// it, which would set every pixel to 9, is never applied.
TEST_F(FrameOutputTest, UnknownChunkEndsTheFrameAfterTheChunksBeforeItReachedTheScreen) {
  Bytes chunks;
  AppendChunk(chunks, kChunkColor64, {1, 0, 7, 1, 1, 2, 3});
  AppendChunk(chunks, kChunkBlack);
  AppendChunk(chunks, 25);
  AppendChunk(chunks, kChunkFliCopy, Bytes(kFramePixelCount, 9));
  DecodeAndApply(chunks, 4);
  EXPECT_TRUE(outcome_.damaged);
  EXPECT_EQ(outcome_.damagingChunk, 25);
  EXPECT_TRUE(std::all_of(pixels_.begin(), pixels_.end(), [](auto p) { return p == 0; }));
  EXPECT_EQ(GfxScreen().registers[7], (Rgb{1, 2, 3}));
}

// A protected index still takes the frame's colour into the Palette but not onto its register, and
// WritePalette skips it too until the protection is dropped.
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

// With every index protected WritePalette changes nothing; with none protected every register
// equals its Palette entry.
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

}  // namespace
}  // namespace quelmo
