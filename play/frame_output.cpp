#include "play/frame_output.h"

#include <string>

#include "display/console.h"
#include "display/graphics.h"
#include "display/palette_registers.h"
#include "flic/frame_list.h"
#include "flic/palette.h"
#include "runtime/runtime.h"

namespace quelmo {

void ApplyFrameOutcome(const FrameOutcome& outcome, const FlicFile& flic) {
  // The registers end as the chunks' own writes, one after the other, would leave them.
  if (outcome.writtenColours.any()) WritePaletteEntries(Palette, outcome.writtenColours);
  if (outcome.damaged) StopForDamagedFrame("bad frame in ", flic, flic.currentFrame + 1);
}

void LoadFrameListOrStop(FlicFile& flic) {
  const FrameListReport report = LoadFrameList(flic);
  if (report.badFrame != 0) StopForDamagedFrame("Bad Frame in ", flic, report.badFrame);
  if (report.built && !flic.anySizeFrames) {
    GfxGetImage(0, 0, kFlicWidth - 1, kFlicHeight - 1, flic.image);
  }
}

void StopForDamagedFrame(std::string_view message, const FlicFile& flic, std::size_t frameNumber) {
  const std::string_view name = flic.name;
  const std::string_view givenName = flic.givenName;
  GfxRestoreText();
  ConsoleWrite(message);
  ConsoleWriteLine(name);
  ReportFileProblem(givenName.empty() ? name : givenName,
                    "frame " + std::to_string(frameNumber) + " is damaged");
  Halt(kExitNotPlayable);
}

}  // namespace quelmo
