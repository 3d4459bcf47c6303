// The program driver: start-up, the main sequence, and every way out it takes itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "display/adapter.h"
#include "flic/flic_file.h"
#include "play/effect_set.h"
#include "play/play_frames.h"

namespace quelmo {

// The loading screen's title line; at x 5 its 8-pixel cells fit the 320-pixel screen.
inline constexpr std::string_view kLoadingTitle = "QUELMO Ver. #1a, by Quelmo developers";

// The one open animation.
extern FlicFile TheFlic;

// Runs the modules' start-up steps in order, with the adapter answered by `bios`.
void StartModules(const VideoBios& bios);
// Puts every module back as a program that has not started finds it: no animation or file name,
// the generator's seed 0, the graphics kernel reset and no adapter, no colour protected and an
// all-black Palette, an empty keyboard queue and no memory limit.
void ResetModules();

// The modules started, for as long as it lives, and reset when it goes: for tools and tests that
// run parts of the program (the program itself ends after its start-up).
class StartedModules {
 public:
  // Without `bios`, the adapter probes find no display.
  StartedModules();
  explicit StartedModules(const VideoBios& bios) { StartModules(bios); }
  StartedModules(const StartedModules&) = delete;
  StartedModules& operator=(const StartedModules&) = delete;
  ~StartedModules() { ResetModules(); }
};

// Opens `fileName` (FileName as parsed) into `flic` and reports the outcome as the main sequence
// does: a failure message, or "Flic Opened" and an empty line; then refuses a size other than
// 320 x 200 that the tools cannot decode either (0, beyond 4096 x 4096 or 16 M pixels, or not
// 8-bit colour) with "Unsupported FLC resolution". Every refusal ends the program
// (kExitCannotOpen, kExitNotPlayable or kExitHeapOverflow), with the cause on standard error
// under flic.givenName (`fileName` when that is empty).
void OpenFlicOrStop(FlicFile& flic, const std::string& fileName);

// Builds the frame list of the opened `flic` into `frames` (after which the player's frameCount
// holds its length), or stops: with "Bad Frame in " and the name at a frame that is bad
// (kExitNotPlayable), or with the run-time error of a failed read or reservation. A pool too
// small for the list leaves it unbuilt, and play then ends at once.
void LoadFrameListOrStop(FlicFile& flic, PlayFrames& frames);

// What a damaged frame gets: leaves graphics and ends the program (kExitNotPlayable) with `message`
// and the file's name on the text screen, and "frame N is damaged" on standard error (N counts
// the frames from 1).
[[noreturn]] void StopForDamagedFrame(std::string_view message, const FlicFile& flic,
                                      std::size_t frameNumber);

// The line for a file whose own frame delay, `askedMs`, is more than twice or less than half the
// `playedMs` it plays at (naming --delay=file); empty otherwise, and for a file that leaves its
// speed at 0.
std::string FileSpeedHint(std::uint64_t askedMs, std::int32_t playedMs);

// Who runs the player: the desktop program reads the user's configuration file (unless
// --no-config) and says on standard error when a file asks for a speed far from the one it plays
// at; the tools and the page that run it inside do neither.
enum class PlayerFront { Embedded, Desktop };

// The main sequence over `args` (the command-line words after the program name, empty words
// dropped). Ends by throwing ProgramExit.
[[noreturn]] void RunMainSequence(const std::vector<std::string>& args,
                                  PlayerFront front = PlayerFront::Embedded);

// Start-up and main sequence; returns the exit code. Every stop inside ends here, after the
// graphics kernel was left and the console restored.
int RunQuelmo(const std::vector<std::string>& args, const VideoBios& bios,
              PlayerFront front = PlayerFront::Embedded);

// The argv words after the program name, without empty ones.
std::vector<std::string> CommandLineWords(int argc, char** argv);

}  // namespace quelmo
