// Decoding speed: each chunk type on its own, and whole files read frame by frame from disk as
// the player does (each frame read, then decoded), the generated files of 15, 16 and 24 bits
// too. Chunks and files come from the shared
// sample folder; the benchmarks that need it are skipped when it is absent.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "flic/byte_reader.h"
#include "flic/decode.h"
#include "flic/flic_reader.h"
#include "flic/frame_list.h"

namespace quelmo {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const fs::path kSamples = QUELMO_SHARED_SAMPLES;

// Files of 320 x 200, the size the player accepts.
const char* const kFiles[] = {
    "brickblaster-eos306_TEST.FLC",  // DELTA_FLC
    "pillow_2422.flc",               // DELTA_FLC
    "battlebuddies_octahedron.fli",  // DELTA_FLI
    "pillow_a.fli",                  // DELTA_FLI, many empty frames
    "exult_ext_intro_ship1.flc",     // large DELTA_FLI frames
};

Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Little-endian fields at `at`; 0 where the file ends first.
std::uint16_t WordAt(const Bytes& bytes, std::size_t at) {
  std::uint16_t value = 0;
  ByteReader(std::span(bytes).subspan(std::min(at, bytes.size()))).ReadWord(value);
  return value;
}
std::uint32_t DoubleWordAt(const Bytes& bytes, std::size_t at) {
  std::uint32_t value = 0;
  ByteReader(std::span(bytes).subspan(std::min(at, bytes.size()))).ReadDoubleWord(value);
  return value;
}

// Every chunk of every frame of the sample files, by type: each as a one-chunk frame.
std::map<std::uint16_t, std::vector<Bytes>> CollectChunks() {
  std::map<std::uint16_t, std::vector<Bytes>> chunks;
  for (const char* name : kFiles) {
    const Bytes file = ReadAll(kSamples / name);
    if (file.size() < 128) continue;
    std::size_t frame = WordAt(file, 4) == kFlcMagic ? DoubleWordAt(file, 80) : 128;
    while (frame + 16 <= file.size()) {
      const std::uint32_t frameSize = DoubleWordAt(file, frame);
      const std::size_t frameEnd = std::min<std::size_t>(frame + frameSize, file.size());
      std::size_t chunk = frame + 16;
      for (int count = WordAt(file, frame + 6); count > 0; --count) {
        if (chunk + 6 > frameEnd) break;
        const std::uint32_t size = DoubleWordAt(file, chunk);
        const std::uint16_t type = WordAt(file, chunk + 4);
        if (size < 6) break;
        const std::size_t end = std::min<std::size_t>(chunk + size, frameEnd);
        chunks[type].emplace_back(file.begin() + static_cast<std::ptrdiff_t>(chunk),
                                  file.begin() + static_cast<std::ptrdiff_t>(end));
        chunk += size;
      }
      if (frameSize < 16) break;
      frame += frameSize;
    }
  }
  // The whole-picture chunks, which the samples have few or none of.
  Bytes black = {6, 0, 0, 0, kChunkBlack, 0};
  chunks[kChunkBlack].push_back(black);
  Bytes copy(6 + kFramePixelCount);
  for (std::size_t i = 6; i < copy.size(); ++i) copy[i] = static_cast<std::uint8_t>(i * 7);
  copy[0] = static_cast<std::uint8_t>(copy.size());
  copy[1] = static_cast<std::uint8_t>(copy.size() >> 8);
  copy[2] = static_cast<std::uint8_t>(copy.size() >> 16);
  copy[4] = kChunkFliCopy;
  chunks[kChunkFliCopy].push_back(copy);
  return chunks;
}

// One chunk type: the time per chunk, the sample chunks of that type taken in turn.
void BM_Chunk(benchmark::State& state, std::vector<Bytes> chunks) {
  if (chunks.empty()) {
    state.SkipWithError("no chunks of this type (sample folder missing?)");
    return;
  }
  std::vector<std::uint8_t> pixels(kFramePixelCount);
  Rgb8Table palette{};
  const PictureView picture{pixels, kFlicWidth, kFlicHeight};
  std::size_t next = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const Bytes& chunk = chunks[next];
    DecodeFrame(chunk, 1, picture, palette, kPlayerRules);
    bytes += chunk.size();
    next = next + 1 == chunks.size() ? 0 : next + 1;
  }
  benchmark::DoNotOptimize(pixels.data());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["chunks"] = static_cast<double>(chunks.size());
}

// The costliest frame for its size: as many 7-byte chunks (one data byte each) as the frame
// buffer holds. A decoder that read past its own chunk would parse the rest of the frame again
// for every chunk; reading only its own data keeps the frame's cost in step with its size.
void BM_ManySmallChunks(benchmark::State& state, std::uint16_t type, std::uint8_t dataByte) {
  Bytes frame;
  std::uint16_t chunkCount = 0;
  while (frame.size() + 7 <= kScratchBufferBytes) {
    frame.insert(frame.end(), {7, 0, 0, 0, static_cast<std::uint8_t>(type),
                               static_cast<std::uint8_t>(type >> 8), dataByte});
    ++chunkCount;
  }
  std::vector<std::uint8_t> pixels(kFramePixelCount);
  Rgb8Table palette{};
  const PictureView picture{pixels, kFlicWidth, kFlicHeight};
  for (auto _ : state) DecodeFrame(frame, chunkCount, picture, palette, kPlayerRules);
  benchmark::DoNotOptimize(pixels.data());
  state.counters["chunks"] = chunkCount;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}

// A file of 15, 16 or 24 bits a pixel that tools/make_deep_flics writes (made afresh for the run
// in a folder of its own), every frame chunk in turn, each read from the file and decoded: as
// bench/deep_decode_vs_ffmpeg.sh measures it against ffmpeg.
void BM_DeepFile(benchmark::State& state, const fs::path& path) {
  FileFlicSource source;
  if (!source.Open(path.string())) {
    state.SkipWithError("no generated file (make_deep_flics failed?)");
    return;
  }
  std::array<std::uint8_t, kFlicHeaderBytes> header{};
  source.ReadAt(0, header);
  const FlicHeaderFacts facts = ExamineFlicHeader(header);
  FlicFrameDecoder decoder(source, facts, Rgb8Table{});
  for (auto _ : state) {
    if (!decoder.DecodeNext()) {
      decoder.Rewind();
      decoder.DecodeNext();
    }
  }
  benchmark::DoNotOptimize(decoder.Pixels().data());
  state.SetItemsProcessed(state.iterations());
}

// The generated files' folder, removed at exit.
struct DeepFiles {
  fs::path dir;
  DeepFiles() {
    std::string pattern = (fs::temp_directory_path() / "quelmo-deep-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    dir = pattern;
    const std::string command = std::string(QUELMO_MAKE_DEEP_FLICS) + " '" + dir.string() + "'";
    if (std::system(command.c_str()) != 0) dir.clear();
  }
  ~DeepFiles() {
    std::error_code ignored;
    if (!dir.empty()) fs::remove_all(dir, ignored);
  }
};

// A whole file, frame after frame in play order, each read from the file and decoded.
void BM_File(benchmark::State& state, const std::string& name) {
  FlicFile flic;
  if (!OpenFlic(flic, (kSamples / name).string())) {
    state.SkipWithError("sample file missing");
    return;
  }
  const PlayerReading reading = PlayerReadingOf(flic.fileHeader);
  const FrameListReport list = LoadFrameList(flic, reading);
  if (!list.Built()) {
    state.SkipWithError("no frames");
    return;
  }
  OpenFlicSource source(flic.file);
  const FlicHeaderFacts facts = ExamineFlicHeader(flic.fileHeader.bytes);
  FlicFrameDecoder decoder(source, facts, Rgb8Table{}, reading.rules);
  std::size_t next = 0;
  for (auto _ : state) {
    decoder.DecodeRecord(list.frames[next]);
    next = next + 1 == list.frames.size() ? 0 : next + 1;
  }
  benchmark::DoNotOptimize(decoder.Pixels().data());
  state.counters["frames"] = static_cast<double>(list.frames.size());
  state.SetItemsProcessed(state.iterations());
}

const bool registered = [] {
  static const std::map<std::uint16_t, std::vector<Bytes>> chunks = CollectChunks();
  const std::pair<std::uint16_t, const char*> types[] = {
      {kChunkColor256, "COLOR_256"}, {kChunkDeltaFlc, "DELTA_FLC"},  {kChunkColor64, "COLOR_64"},
      {kChunkDeltaFli, "DELTA_FLI"}, {kChunkBlack, "BLACK"},         {kChunkByteRun, "BYTE_RUN"},
      {kChunkFliCopy, "FLI_COPY"},   {kChunkPostageStamp, "PSTAMP"},
  };
  for (const auto& [type, name] : types) {
    const auto found = chunks.find(type);
    benchmark::RegisterBenchmark((std::string("Chunk/") + name).c_str(), BM_Chunk,
                                 found == chunks.end() ? std::vector<Bytes>{} : found->second);
  }
  const std::pair<std::uint16_t, const char*> smallChunkTypes[] = {{kChunkByteRun, "BYTE_RUN"},
                                                                   {kChunkDeltaFli, "DELTA_FLI"},
                                                                   {kChunkDeltaFlc, "DELTA_FLC"},
                                                                   {kChunkColor256, "COLOR_256"}};
  for (const auto& [type, name] : smallChunkTypes) {
    for (std::uint8_t dataByte : {std::uint8_t{1}, std::uint8_t{0xFF}}) {
      benchmark::RegisterBenchmark(
          (std::string("ManySmallChunks/") + name + "/" + std::to_string(dataByte)).c_str(),
          BM_ManySmallChunks, type, dataByte)
          ->Unit(benchmark::kMillisecond);
    }
  }
  for (const char* file : kFiles) {
    benchmark::RegisterBenchmark((std::string("File/") + file).c_str(), BM_File, std::string(file));
  }
  // DTA_BRUN (gradient), DTA_LC (scene), a sprite's few changes, DTA_COPY (noise).
  static const DeepFiles deep;
  for (const char* name : {"gradient", "scene", "sprite", "noise"}) {
    for (const char* depth : {"15", "16", "24"}) {
      const std::string file = std::string(name) + "_" + depth + ".flc";
      benchmark::RegisterBenchmark(("DeepFile/" + file).c_str(), BM_DeepFile, deep.dir / file);
    }
  }
  return true;
}();

}  // namespace
}  // namespace quelmo

BENCHMARK_MAIN();
