// The visual effects chosen on the command line.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace quelmo {

enum class Effect : std::uint8_t {
  Floater = 0,
  Intv = 1,
  Pixellate = 3,
  Flashing = 4,
  Negative = 6,
  Ghostly = 7,
  FullScreen = 8,
};

// A set of members 0 to 15 in 16 bits, bit n standing for member n.
class EffectSet {
 public:
  constexpr EffectSet() = default;
  constexpr EffectSet(std::initializer_list<Effect> effects) {
    for (Effect effect : effects) Add(effect);
  }
  constexpr bool Has(Effect effect) const { return (bits_ & Bit(effect)) != 0; }
  constexpr void Add(Effect effect) { bits_ |= Bit(effect); }
  constexpr void Remove(Effect effect) { bits_ &= static_cast<std::uint16_t>(~Bit(effect)); }
  constexpr std::uint16_t bits() const { return bits_; }
  friend constexpr bool operator==(EffectSet, EffectSet) = default;

 private:
  static constexpr std::uint16_t Bit(Effect effect) {
    return static_cast<std::uint16_t>(1u << static_cast<unsigned>(effect));
  }
  std::uint16_t bits_ = 0;
};

}  // namespace quelmo
