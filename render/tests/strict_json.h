// A strict JSON check for the tests: the grammar of RFC 8259 over text that must be valid UTF-8
// (no stray bytes, no overlong forms, no surrogates), nothing after the value but white space.
#pragma once

#include <cctype>
#include <cstddef>
#include <string_view>

namespace quelmo::testing {

// Checks, for the tests, that a string is exactly one JSON value over well-formed UTF-8. Valid
// first scans the whole text as UTF-8 and only then parses, so the parser never has to judge bytes
// of 0x80 and above. The parse is recursive descent from Value, and every step moves the shared
// cursor at_ and returns false at the first mismatch. Take and Value skip white space before their
// token, and Number and Word do not skip it.
class StrictJson {
 public:
  // Whether `text` is one JSON value and nothing else.
  static bool Valid(std::string_view text) {
    StrictJson check(text);
    // The comma operator skips trailing white space before the cursor is compared with the end, so
    // "[1] \n" passes and "[1] x" fails.
    return check.Utf8() && check.Value() && (check.Space(), check.at_ == text.size());
  }

 private:
  explicit StrictJson(std::string_view text) : text_(text) {}

  unsigned char Byte(std::size_t i) const { return static_cast<unsigned char>(text_[i]); }

  bool Utf8() const {
    for (std::size_t i = 0; i < text_.size();) {
      const unsigned char lead = Byte(i);
      std::size_t length = lead < 0x80                    ? 1
                           : lead >= 0xC2 && lead <= 0xDF ? 2
                           : lead >= 0xE0 && lead <= 0xEF ? 3
                           : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                          : 0;
      // A lead byte outside the ranges gives length 0, so 0xFF is refused, and 0xC0 and 0xC1
      // (overlong two-byte forms) are refused too. A sequence cut short, such as "\xC3" at the
      // end, runs past the size.
      if (length == 0 || i + length > text_.size()) return false;
      // The second byte's range narrows for four leads: 0xE0 and 0xF0 refuse overlong forms, 0xED
      // refuses surrogates, and 0xF4 refuses code points above U+10FFFF.
      unsigned char lowest = 0x80, highest = 0xBF;
      if (lead == 0xE0) lowest = 0xA0;
      if (lead == 0xED) highest = 0x9F;
      if (lead == 0xF0) lowest = 0x90;
      if (lead == 0xF4) highest = 0x8F;
      if (length > 1 && (Byte(i + 1) < lowest || Byte(i + 1) > highest)) return false;
      for (std::size_t k = 2; k < length; ++k)
        if (Byte(i + k) < 0x80 || Byte(i + k) > 0xBF) return false;
      i += length;
    }
    return true;
  }

  void Space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }
  bool Take(char c) {
    Space();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool Word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  bool Digits() {
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    return at_ > start;
  }
  bool Number() {
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    // A leading 0 is taken alone, so in "012" the parse stops after the 0, and the caller then
    // fails on the 1.
    if (at_ < text_.size() && text_[at_] == '0') {
      ++at_;
    } else if (!Digits()) {
      return false;
    }
    // A '.' must be followed by at least one digit, so "1." is refused.
    if (at_ < text_.size() && text_[at_] == '.' && (++at_, !Digits())) return false;
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (!Digits()) return false;
    }
    return true;
  }
  bool String() {
    if (!Take('"')) return false;
    while (at_ < text_.size()) {
      const unsigned char c = Byte(at_++);
      if (c == '"') return true;
      // Raw control bytes such as a newline must be escaped inside strings.
      if (c < 0x20) return false;
      if (c != '\\') continue;
      if (at_ >= text_.size()) return false;
      const char escaped = text_[at_++];
      if (escaped == 'u') {
        for (int k = 0; k < 4; ++k, ++at_) {
          if (at_ >= text_.size() || !std::isxdigit(Byte(at_))) return false;
        }
      } else if (std::string_view("\"\\/bfnrt").find(escaped) == std::string_view::npos) {
        return false;
      }
    }
    return false;
  }
  bool Value() {
    Space();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '{') return Members('}', true);
    if (c == '[') return Members(']', false);
    if (c == '"') return String();
    if (c == 't') return Word("true");
    if (c == 'f') return Word("false");
    if (c == 'n') return Word("null");
    return Number();
  }
  // An object's members or an array's values up to `end`.
  bool Members(char end, bool named) {
    ++at_;
    // An empty container closes at once. A trailing comma, as in "[1,]", sends ']' to Value, which
    // falls through to Number and fails.
    if (Take(end)) return true;
    do {
      if (named && !(String() && Take(':'))) return false;
      if (!Value()) return false;
    } while (Take(','));
    return Take(end);
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace quelmo::testing
