// The visual effects chosen on the command line, and the one list of their keywords.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace quelmo {

enum class Effect : std::uint8_t {
  FullScreen,
  Pixellate,
  Floater,
  Ghostly,
  Negative,
  Flashing,
  Intv,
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

// An effect as the command line names it: its keyword (also its line on the usage screen and its
// box on the web page), another spelling the command line takes for it, and what it does in a
// few words (its line in --help).
struct EffectKeyword {
  Effect effect;
  std::string_view keyword;
  std::string_view otherSpelling;  // empty: none
  std::string_view summary;
};

// Every effect, in the order the usage screen and the web page list them.
inline constexpr std::array<EffectKeyword, 7> kEffectKeywords = {{
    {Effect::FullScreen, "FULLSCREEN", "", "full screen, 320 x 200 at 4:3, others at whole factors"},
    {Effect::Pixellate, "PIXELLATE", "PIXELLATED", "every third row in blocks of 3 pixels"},
    {Effect::Floater, "FLOATER", "", "the picture drifts and bounces off the edges"},
    {Effect::Ghostly, "GHOSTLY", "", "random dim greys that change every frame"},
    {Effect::Negative, "NEGATIVE", "", "every colour shown as its complement"},
    {Effect::Flashing, "FLASHING", "", "the picture blanked after each frame (flashes)"},
    {Effect::Intv, "INTV", "", "plays inside a drawn television set"},
}};

}  // namespace quelmo
