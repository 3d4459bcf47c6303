// A whole number as a command line or a configuration file writes it.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace quelmo {

// `text` read as a whole number from `lowest` to `highest` (decimal digits, a leading minus at
// most, nothing else), or nothing.
inline std::optional<int> WholeNumberIn(std::string_view text, int lowest, int highest) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < lowest ||
      value > highest) {
    return std::nullopt;
  }
  return value;
}

}  // namespace quelmo
