/*
 * Decodes UTF-8 one cell at a time. TextCellAt checks a single sequence from its lead byte, and
 * counting, cutting and escaping all step through the text by the lengths it returns, so every cut
 * falls between cells. A malformed byte always advances by exactly one.
 */
#include "runtime/text_cells.h"

namespace quelmo {

namespace {

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

}  // namespace

TextCell TextCellAt(std::string_view text, std::size_t start) {
  const auto lead = static_cast<unsigned char>(text[start]);
  TextCell cell{start, 1, lead < 0x80 ? char32_t{lead} : kNotACharacter};
  if (lead < 0x80) return cell;

  std::size_t length = 0;
  char32_t character = 0;
  char32_t smallest = 0;  // a shorter sequence would do below this: an overlong form
  // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, character = lead & 0x1F, smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, character = lead & 0x0F, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    // Leads above 0xF4 would give code points past 0x10FFFF.
    length = 4, character = lead & 0x07, smallest = 0x10000;
  } else {
    return cell;
  }
  // A sequence cut off by the end of the text leaves its lead byte as a cell of its own. "AB\xC3"
  // counts as three cells.
  if (text.size() - start < length) return cell;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[start + i]);
    if (!IsContinuation(byte)) return cell;
    character = character << 6 | (byte & 0x3F);
  }
  const bool surrogate = character >= 0xD800 && character <= 0xDFFF;
  // "\xED\xA0\x80" decodes to 0xD800, a surrogate. Only the lead byte is taken, and the two bytes
  // after it then form one cell each.
  if (character < smallest || character > 0x10FFFF || surrogate) return cell;
  return TextCell{start, length, character};
}

std::size_t TextCellCount(std::string_view text) {
  std::size_t cells = 0;
  for (std::size_t at = 0; at < text.size(); at += TextCellAt(text, at).length) ++cells;
  return cells;
}

std::string_view FirstTextCells(std::string_view text, std::size_t cells) {
  std::size_t at = 0;
  for (std::size_t taken = 0; taken < cells && at < text.size(); ++taken) {
    at += TextCellAt(text, at).length;
  }
  return text.substr(0, at);
}

std::string KeepTextEnd(std::string_view text, std::size_t cells) {
  const std::size_t count = TextCellCount(text);
  if (count <= cells) return std::string(text);
  // Widths 0 to 3 give only as much of the mark as fits, and no text at all.
  if (cells <= kTextCutMark.size()) return std::string(kTextCutMark.substr(0, cells));
  // Skip the cells that do not fit, counted from the front so every cut falls between cells.
  std::size_t skip = count - (cells - kTextCutMark.size());
  std::size_t at = 0;
  while (skip-- > 0) at += TextCellAt(text, at).length;
  return std::string(kTextCutMark) + std::string(text.substr(at));
}

std::string TerminalSafeText(std::string_view text) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string safe;
  safe.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const TextCell cell = TextCellAt(text, at);
    const char32_t character =
        cell.character == kNotACharacter ? static_cast<unsigned char>(text[at]) : cell.character;
    const bool control = character < 0x20 || (character >= 0x7F && character <= 0x9F);
    if (!control) {
      safe.append(text.substr(at, cell.length));
    } else {
      for (std::size_t i = 0; i < cell.length; ++i) {
        const auto byte = static_cast<unsigned char>(text[at + i]);
        // The high and low nibbles index the digits. 0x1B becomes "\x1b".
        safe += {'\\', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 15]};
      }
    }
    at += cell.length;
  }
  return safe;
}

}  // namespace quelmo
