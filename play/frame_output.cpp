#include "play/frame_output.h"

#include "display/palette_registers.h"
#include "play/play.h"

namespace quelmo {

void ApplyFrameColours(const FrameOutcome& outcome, const Rgb8Table& colours) {
  if (outcome.writtenColours.none()) return;
  for (std::size_t index = 0; index < colours.size(); ++index) {
    if (outcome.writtenColours.test(index)) Palette[index] = ReduceToSixBit(colours[index]);
  }
  // The registers end as the chunks' own writes, one after the other, would leave them.
  WritePaletteEntries(Palette, outcome.writtenColours);
}

}  // namespace quelmo
