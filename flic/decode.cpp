#include "flic/decode.h"

namespace quelmo {

// Placeholder until the decoding work lands.
FlicFile* CurrentFlic = nullptr;
std::span<std::uint8_t> FramePixels;

void DecodeByteRun(std::span<const std::uint8_t>, std::span<std::uint8_t, kFramePixelCount>) {}
void DecodeDeltaFli(std::span<const std::uint8_t>, std::span<std::uint8_t, kFramePixelCount>) {}
void DecodeDeltaFlc(std::span<const std::uint8_t>, std::span<std::uint8_t, kFramePixelCount>) {}
void DecodeFrame(std::span<const std::uint8_t>, FrameHeader) {}

}  // namespace quelmo
