// The web page has no quantiser: true-colour pictures do not become GIFs there.
#include "render/true_colour.h"

namespace quelmo {

std::optional<QuantisedPicture> QuantiseRgb(int, int, std::span<const std::uint8_t>) {
  return std::nullopt;
}

}  // namespace quelmo
