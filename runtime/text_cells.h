// Text as screen cells: UTF-8 names take one 8 x 8 cell per character, and cutting a text never
// splits a character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quelmo {

// The character a cell shows when the font has no glyph for it.
inline constexpr char kMissingGlyph = '?';

// One cell of a text: where it starts, how many bytes it takes, and its character (the byte
// itself below 0x80; the code point of a well-formed UTF-8 sequence; kNotACharacter for a byte
// that starts no well-formed sequence, which takes a cell of its own).
struct TextCell {
  std::size_t start = 0;
  std::size_t length = 0;
  char32_t character = 0;
};
inline constexpr char32_t kNotACharacter = 0xFFFFFFFF;

// The cell that begins at byte `start` of `text` (start < text.size()).
TextCell TextCellAt(std::string_view text, std::size_t start);

// The number of cells `text` takes on screen.
std::size_t TextCellCount(std::string_view text);

// The first `cells` cells of `text` (all of it when it is shorter).
std::string_view FirstTextCells(std::string_view text, std::size_t cells);

// What stands in front of a text cut from the left.
inline constexpr std::string_view kTextCutMark = "...";

// `text` when it takes at most `cells` cells; otherwise "..." and its last cells, `cells` in all,
// so the end of a long path (the file's own name) stays in view.
std::string KeepTextEnd(std::string_view text, std::size_t cells);

// `text` as it may reach a terminal: each byte of a control character (C0, DEL, C1 written in
// UTF-8, and a lone byte 0x80 to 0x9F, a C1 control on an 8-bit terminal) written as \xHH, so a
// name or word from outside cannot retitle, clear or recolour the terminal; everything else is
// kept byte for byte.
std::string TerminalSafeText(std::string_view text);

}  // namespace quelmo
