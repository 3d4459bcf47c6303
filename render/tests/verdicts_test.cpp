// --info's verdicts against what the player and the converter then do, over mutated files: "plays
// yes" exactly when the player (quelmo-render's capture form runs it) ends play of its first pass
// without a stop, "converts yes" exactly when --decoded converts one pass.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "flic/flic_encoder.h"
#include "testing/shell_run.h"
#include "testing/temp_dir.h"

namespace quelmo {
namespace {

namespace fs = std::filesystem;

int ExitCodeOf(const std::string& arguments, std::string* output = nullptr) {
  const testing::ShellRun run =
      testing::RunInShell(std::string(QUELMO_RENDER_BINARY) + " " + arguments + " 2>/dev/null");
  if (output != nullptr) *output = run.output;
  return run.exitCode;
}

// Pictures that change by rows, colours and the whole picture, so that every chunk kind is there.
Bytes Animation(int width, int height, FlicFormat format) {
  std::vector<FlicPicture> pictures(5);
  for (std::size_t k = 0; k < pictures.size(); ++k) {
    pictures[k].pixels.resize(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < pictures[k].pixels.size(); ++i) {
      const std::size_t x = i % static_cast<std::size_t>(width);
      const std::size_t y = i / static_cast<std::size_t>(width);
      pictures[k].pixels[i] = static_cast<std::uint8_t>((x / 8 + y / (4 + k) + 3 * k) & 0x1F);
    }
    for (std::size_t c = 0; c < 256; ++c) {
      pictures[k].palette[c] = Rgb{static_cast<std::uint8_t>((c + k) % 64),
                                   static_cast<std::uint8_t>(c % 64), static_cast<std::uint8_t>(k)};
    }
  }
  FlicEncodeOptions options;
  options.format = format;
  options.width = width;
  options.height = height;
  return EncodeFlic(pictures, options);
}

// Byte changes near the front (headers lie thick there), cuts, and chunk types made unknown.
Bytes Mutated(const Bytes& original, std::mt19937& random) {
  Bytes file = original;
  switch (random() % 3) {
    case 0: {
      const std::size_t changes = 1 + random() % 4;
      for (std::size_t i = 0; i < changes; ++i) {
        const std::size_t at = random() % std::min<std::size_t>(file.size(), 400);
        file[at] = static_cast<std::uint8_t>(random());
      }
      break;
    }
    case 1:
      file.resize(128 + random() % (file.size() - 128));
      break;
    default:
      file[128 + 16 + 4 + random() % 64] = static_cast<std::uint8_t>(random() % 40);
      break;
  }
  return file;
}

bool SaysYes(const std::string& info, const std::string& label) {
  const std::size_t at = info.find("  " + label);
  return at != std::string::npos &&
         info.compare(info.find_first_not_of(' ', at + 2 + label.size()), 3, "yes") == 0;
}

TEST(VerdictsTest, InfoSaysWhatThePlayerAndTheConverterThenDo) {
  testing::TempDir dir;
  const Bytes bases[] = {Animation(320, 200, FlicFormat::Fli), Animation(320, 200, FlicFormat::Flc),
                         Animation(48, 30, FlicFormat::Flc)};
  std::mt19937 random(20261217);
  int disagreements = 0;
  for (int round = 0; round < 100; ++round) {
    for (const Bytes& base : bases) {
      const Bytes file = round == 0 ? base : Mutated(base, random);
      const std::string path = dir.Write("case.flc", file);
      std::string info;
      ExitCodeOf("--info '" + path + "'", &info);
      const std::string gif = (dir.path() / "shown.gif").string();
      const bool plays = ExitCodeOf("-q --adapter vga --gif '" + gif + "' '" + path + "'") == 0;
      const bool converts = ExitCodeOf("--decoded -q '" + path + "'") == 0;
      if (SaysYes(info, "plays") != plays || SaysYes(info, "converts") != converts) {
        ++disagreements;
        const std::string kept = (dir.path() / ("disagreement-" + std::to_string(round))).string();
        fs::copy_file(path, kept, fs::copy_options::overwrite_existing);
        ADD_FAILURE() << "player " << (plays ? "plays" : "stops") << ", converter "
                      << (converts ? "converts" : "fails") << ", but --info says:\n"
                      << info;
      }
    }
  }
  EXPECT_EQ(disagreements, 0);
}

}  // namespace
}  // namespace quelmo
