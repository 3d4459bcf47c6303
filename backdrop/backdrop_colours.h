// The colour indices the backdrops keep for themselves (protected from the animation's palette).
#pragma once

namespace quelmo::backdrop_colours {

inline constexpr int kUnusedGrey = 248;        // set and protected, never drawn
inline constexpr int kLightColour = 249;       // light bevel edges, grille frame, outlines, antenna
inline constexpr int kCabinetColour = 250;     // dark brown cabinet
inline constexpr int kGrilleColour = 251;      // speaker grille
inline constexpr int kDarkColour = 252;        // cabinet edges, dark bevel edges
inline constexpr int kFaceColour = 253;        // bevel faces, antenna base
inline constexpr int kLabelColour = 254;       // key labels and name text
inline constexpr int kBackgroundColour = 255;  // the backdrop, and the bars drawn over it
inline constexpr int kBackgroundGrey = 4;      // its red, green and blue (6-bit): dark grey

}  // namespace quelmo::backdrop_colours
