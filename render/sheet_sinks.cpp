/*
 * Keeps a run's pictures in memory and writes one file per sink when it finishes. SheetSink stores
 * each added picture as a cell and, the first time a true-colour picture arrives, turns every
 * stored cell into three bytes a pixel; Finish lays the cells in a grid and writes one indexed or
 * RGB PNG. PaletteSink keeps only the first indexed picture's colours and writes them as GIMP or
 * JASC text. Begin only checks the target path, and every failure goes through Fail with an exit
 * code: usage for an unsuitable target, not-playable or write-failed otherwise.
 */
#include "render/sheet_sinks.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "render/png_image.h"
#include "runtime/exit_code.h"
#include "runtime/files.h"

namespace quelmo {
namespace {

// A sheet is held whole in memory: 64 M pixels at most, as --scale allows.
constexpr std::size_t kLargestSheetPixels = std::size_t{64} * 1024 * 1024;
// Finish refuses a sheet with a side over this even when its pixel count is under the cap, e.g.
// 70000 x 10.
constexpr int kLargestSheetSide = 65535;

// Only `text` is lowered before comparing, so `end` must be given in lower case: "TITLE.GPL"
// matches ".gpl".
bool EndsWith(const std::string& text, std::string_view end) {
  if (text.size() < end.size()) return false;
  return std::equal(
      end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// Indices as 3 bytes a pixel in `colours`.
std::vector<std::uint8_t> ExpandedIndices(std::span<const std::uint8_t> indices,
                                          const Rgb8Table& colours) {
  std::vector<std::uint8_t> rgb;
  rgb.reserve(3 * indices.size());
  for (const std::uint8_t index : indices) {
    // Each index is looked up in `colours`, so the result is exactly three times the input's
    // length.
    rgb.insert(rgb.end(), {colours[index].red, colours[index].green, colours[index].blue});
  }
  return rgb;
}

}  // namespace

SheetSink::SheetSink(SinkSettings settings) : settings_(std::move(settings)) {}

std::unique_ptr<PictureSink> SheetSink::Make(const SinkSettings& settings) {
  return std::make_unique<SheetSink>(settings);
}

bool SheetSink::Begin() {
  if (auto unsuitable = ReplacingFile::UnsuitableTarget(settings_.path))
    return Fail(*unsuitable, kExitUsage);
  return true;
}

bool SheetSink::Add(const SinkPicture& picture) {
  const std::size_t count =
      static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
  // The total is raised before the check, so the picture that crosses the cap is counted and
  // refused.
  gathered_ += count;
  if (gathered_ > kLargestSheetPixels)
    return Fail(settings_.path + ": a sheet holds " +
                    std::to_string(kLargestSheetPixels / (1024 * 1024)) +
                    " M pixels at most; --frames N takes fewer pictures",
                kExitWriteFailed);
  // A sheet that mixes indexed and true-colour pictures (the player's loading screen and
  // blanks beside a deeper file's pictures) is true colour, the indexed ones in their colours.
  if (!picture.rgb.empty() && !trueColour_) {
    trueColour_ = true;
    // Cells stored so far are indexed and are expanded with colours_, the first picture's colours.
    for (Cell& cell : cells_) cell.pixels = ExpandedIndices(cell.pixels, colours_);
  }
  if (trueColour_) {
    // After the switch, each indexed picture is expanded with its own colours, not the first
    // picture's. Only the first width x height entries of a picture are taken.
    cells_.push_back({picture.width, picture.height,
                      picture.rgb.empty()
                          ? ExpandedIndices(picture.pixels.first(count), *picture.colours)
                          : std::vector<std::uint8_t>(
                                picture.rgb.begin(),
                                picture.rgb.begin() + static_cast<std::ptrdiff_t>(3 * count))});
    return true;
  }
  // While the sheet stays indexed, only the first picture's colours are kept; later pictures' own
  // colours are not used.
  if (cells_.empty()) colours_ = *picture.colours;
  cells_.push_back(
      {picture.width, picture.height,
       std::vector<std::uint8_t>(picture.pixels.begin(),
                                 picture.pixels.begin() + static_cast<std::ptrdiff_t>(count))});
  return true;
}

bool SheetSink::Finish() {
  if (cells_.empty()) return Fail("no pictures for the sheet " + settings_.path, kExitWriteFailed);
  int cellWidth = 0, cellHeight = 0;
  for (const Cell& cell : cells_) {
    cellWidth = std::max(cellWidth, cell.width);
    cellHeight = std::max(cellHeight, cell.height);
  }
  const int count = static_cast<int>(cells_.size());
  int columns = settings_.columns;
  // With no column count, a near-square grid: 7 pictures give ceil(2.65) = 3 columns and (7 + 2) /
  // 3 = 3 rows. Asking for 10 columns with 4 pictures gives 4.
  if (columns <= 0) columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
  columns = std::min(columns, count);
  const int rows = (count + columns - 1) / columns;
  // Side lengths are worked out in 64 bits so that many large cells cannot overflow before the
  // size checks.
  const std::int64_t width = std::int64_t{columns} * cellWidth;
  const std::int64_t height = std::int64_t{rows} * cellHeight;
  if (width > kLargestSheetSide || height > kLargestSheetSide ||
      static_cast<std::size_t>(width * height) > kLargestSheetPixels)
    return Fail(settings_.path + ": a sheet of " + std::to_string(width) + " x " +
                    std::to_string(height) + " is larger than a sheet may be",
                kExitWriteFailed);
  // Gaps and the right and bottom of smaller cells keep this fill; a true-colour sheet is always
  // filled with 0, black.
  const std::uint8_t fill = settings_.transparent.empty() || trueColour_
                                ? 0
                                : static_cast<std::uint8_t>(settings_.transparent.front());
  const std::int64_t bytes = trueColour_ ? 3 : 1;
  std::vector<std::uint8_t> sheet(static_cast<std::size_t>(width * height * bytes), fill);
  for (int i = 0; i < count; ++i) {
    const Cell& cell = cells_[static_cast<std::size_t>(i)];
    const std::int64_t left = std::int64_t{i % columns} * cellWidth;
    const std::int64_t top = std::int64_t{i / columns} * cellHeight;
    // Copies a cell row by row into the sheet at its column and row, `bytes` wide per pixel.
    for (int y = 0; y < cell.height; ++y)
      std::copy_n(cell.pixels.data() + static_cast<std::size_t>(y * cell.width * bytes),
                  cell.width * bytes, sheet.data() + ((top + y) * width + left) * bytes);
  }
  // Cells are freed before the PNG is written, so the cells and the sheet are never held together
  // during the write.
  cells_.clear();
  std::string failure;
  const bool written = trueColour_ ? WriteRgbPng(settings_.path, static_cast<int>(width),
                                                 static_cast<int>(height), sheet, &failure)
                                   : WriteIndexedPng(settings_.path, static_cast<int>(width),
                                                     static_cast<int>(height), sheet, colours_,
                                                     &failure, settings_.transparent);
  if (!written) return Fail(failure, kExitWriteFailed);
  return true;
}

std::optional<PaletteFormat> PaletteFormatOf(const std::string& path) {
  if (EndsWith(path, ".gpl")) return PaletteFormat::Gimp;
  if (EndsWith(path, ".pal")) return PaletteFormat::Jasc;
  return std::nullopt;
}

std::string PaletteText(const Rgb8Table& colours, PaletteFormat format, const std::string& name) {
  std::string text;
  char line[64];
  if (format == PaletteFormat::Gimp) {
    // Sixteen colours a row, each line's red, green and blue padded to three places and followed
    // by its index.
    text = "GIMP Palette\nName: " + name + "\nColumns: 16\n#\n";
    for (std::size_t i = 0; i < colours.size(); ++i) {
      std::snprintf(line, sizeof line, "%3d %3d %3d\tIndex %zu\n", colours[i].red, colours[i].green,
                    colours[i].blue, i);
      text += line;
    }
    return text;
  }
  text = "JASC-PAL\r\n0100\r\n256\r\n";
  for (const Rgb8& colour : colours) {
    std::snprintf(line, sizeof line, "%d %d %d\r\n", colour.red, colour.green, colour.blue);
    text += line;
  }
  return text;
}

PaletteSink::PaletteSink(SinkSettings settings) : settings_(std::move(settings)) {}

std::unique_ptr<PictureSink> PaletteSink::Make(const SinkSettings& settings) {
  return std::make_unique<PaletteSink>(settings);
}

bool PaletteSink::Begin() {
  if (auto unsuitable = ReplacingFile::UnsuitableTarget(settings_.path))
    return Fail(*unsuitable, kExitUsage);
  return true;
}

bool PaletteSink::Add(const SinkPicture& picture) {
  if (!picture.rgb.empty())
    return Fail(settings_.path + ": the pictures are true colour, with no palette to write",
                kExitNotPlayable);
  // Only the first indexed picture gives the palette; later ones are accepted and ignored.
  if (!colours_) colours_ = *picture.colours;
  return true;
}

bool PaletteSink::Finish() {
  if (!colours_) return Fail("no pictures for the palette " + settings_.path, kExitWriteFailed);
  // A name with neither ending is written as GIMP; the palette's name is the file's stem, e.g.
  // "out/title.gpl" gives "title".
  const std::string text =
      PaletteText(*colours_, PaletteFormatOf(settings_.path).value_or(PaletteFormat::Gimp),
                  std::filesystem::path(settings_.path).stem().string());
  ReplacingFile file;
  if (!file.Create(settings_.path)) return Fail(file.Error(), kExitWriteFailed);
  if (!WriteAll(file.Descriptor(), text.data(), text.size()))
    return Fail("cannot write " + settings_.path + ": " + std::strerror(errno), kExitWriteFailed);
  // The file is committed only after every byte of the text has been written.
  if (!file.Commit()) return Fail(file.Error(), kExitWriteFailed);
  return true;
}

}  // namespace quelmo
