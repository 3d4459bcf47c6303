// Outputs that gather a file's pictures into one file: a sprite sheet (every picture in a grid
// on one indexed PNG) and the palette as GIMP or JASC files, for editors that modders use.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "render/picture_sink.h"

namespace quelmo {

// Every picture in cells of the largest picture's size, `columns` a row (0: as many as make the
// sheet squarest), left to right then top to bottom, in the first picture's colours; what no
// picture covers is the first transparent index (or 0). True-colour pictures make an RGB sheet,
// black where no picture covers it. Written when finished.
class SheetSink : public PictureSink {
 public:
  explicit SheetSink(SinkSettings settings);
  static std::unique_ptr<PictureSink> Make(const SinkSettings& settings);
  bool Begin() override;
  bool Add(const SinkPicture& picture) override;
  bool Finish() override;

 private:
  struct Cell {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // indices, or 3 bytes a pixel for true colour
  };
  SinkSettings settings_;
  bool trueColour_ = false;
  std::vector<Cell> cells_;
  std::size_t gathered_ = 0;  // pixels held
  Rgb8Table colours_{};
};

// The palette formats --palette-out writes, chosen by the file's name.
enum class PaletteFormat { Gimp, Jasc };
// By the name's ending (.gpl, .pal; any case); nothing for another.
std::optional<PaletteFormat> PaletteFormatOf(const std::string& path);
// The file's text: GIMP's "GIMP Palette" (named `name`) or JASC-PAL (lines ending in CR LF).
std::string PaletteText(const Rgb8Table& colours, PaletteFormat format, const std::string& name);

// The first picture's 256 colours as a palette file (see PaletteFormatOf); true-colour pictures
// have none to give.
class PaletteSink : public PictureSink {
 public:
  explicit PaletteSink(SinkSettings settings);
  static std::unique_ptr<PictureSink> Make(const SinkSettings& settings);
  bool Begin() override;
  bool Add(const SinkPicture& picture) override;
  bool Finish() override;

 private:
  SinkSettings settings_;
  std::optional<Rgb8Table> colours_;
};

}  // namespace quelmo
