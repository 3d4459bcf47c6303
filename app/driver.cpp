#include "app/driver.h"

#include <filesystem>
#include <new>
#include <optional>

#include "app/command_line.h"
#include "app/usage.h"
#include "backdrop/backdrop.h"
#include "display/console.h"
#include "display/graphics.h"
#include "display/graphics_start.h"
#include "display/host.h"
#include "display/keyboard.h"
#include "display/palette_registers.h"
#include "flic/frame_list.h"
#include "flic/palette.h"
#include "play/frame_output.h"
#include "play/play.h"
#include "runtime/files.h"
#include "runtime/runtime.h"

namespace quelmo {

FlicFile TheFlic;

namespace {

constexpr std::uint16_t kLoadingScreenMs = 1000;

// Loading screen: three texts near the bottom of the screen, the title drawn last but on top.
void ShowLoadingScreen(const FlicFile& flic) {
  GfxText(5, GfxMaxY() - 50, "Loading");
  GfxText(5, GfxMaxY() - 40, flic.name + " frame list.");
  GfxText(5, GfxMaxY() - 70, kLoadingTitle);
  DelayMs(kLoadingScreenMs);
}

// What a start and a reset both set: the program's own state, as before any run.
void ClearProgramState() {
  TheFlic = FlicFile{};
  ThePlayer = PlayerState{};
  FileName.clear();
  RandomSeed = 0;
  GfxResetKernel();
  ProtectedColours.reset();
  CurrentBackdropPainter = PaintPlainBackdrop;
}

}  // namespace

void StartModules(const VideoBios& bios) {
  ClearProgramState();
  DetectAdapter(bios);
  ReserveScratchBuffer();
}

void ResetModules() {
  ClearProgramState();
  // Beyond a start: what a run leaves behind and a start keeps (keys and a memory limit set
  // before the program starts, the adapter it found, the colours it read).
  AdapterClass = kAdapterNone;
  Palette = {};
  KeyboardClear();
  SetMemoryLimit(std::nullopt);
}

StartedModules::StartedModules() : StartedModules(FixedVideoBios(0x00, false)) {}

void OpenFlicOrStop(FlicFile& flic, const std::string& fileName) {
  const std::string& reportedName = flic.givenName.empty() ? fileName : flic.givenName;
  if (!OpenFlic(flic, fileName)) {
    switch (flic.state) {
      case FlicStateNotFlic:
        ConsoleWriteLine("Not a FLIC file");
        ReportFileProblem(reportedName, "not a FLIC file (no FLI or FLC header)");
        break;
      case FlicStateNoMemory:
        ConsoleWriteLine("Not enough memory");
        ReportFileProblem(reportedName, "not enough memory");
        break;
      default:
        ConsoleWriteLine("Error opening FLI file.");
        ReportFileProblem(reportedName, flic.file.OpenFailure());
        break;
    }
    Halt(0);
  }
  ConsoleWriteLine("Flic Opened");
  ConsoleWriteLine();

  if (flic.fileHeader.width != kFlicWidth || flic.fileHeader.height != kFlicHeight) {
    ConsoleWrite("Unsupported FLC resolution  ");
    ConsoleWrite(" In");
    ConsoleWriteLine(fileName);
    ReportFileProblem(reportedName, std::to_string(flic.fileHeader.width) + " x " +
                                        std::to_string(flic.fileHeader.height) +
                                        "; only 320 x 200 plays");
    Halt(0);
  }
}

bool WouldOpenExistingFile(const std::string& name) {
  std::error_code error;
  return std::filesystem::exists(ResolvePathIgnoringCase(name), error);
}

void RunMainSequence(const std::vector<std::string>& args) {
  switch (RequestOf(args, WouldOpenExistingFile)) {
    case CommandLineRequest::Usage:
      ShowUsage();
    case CommandLineRequest::Version:
      ConsoleWriteLine(VersionLine());
      Halt(0);
    case CommandLineRequest::Play:
      break;
  }
  std::vector<std::string> words = args;
  const LeadingOptions options = TakeLeadingOptions(words);
  if (!options.badWord.empty()) {
    ReportFileProblem(options.badWord, "the delay is file or 0 to 3000 milliseconds");
    ShowUsage();
  }
  if (words.empty()) ShowUsage();

  FlicFile& flic = TheFlic;
  PlayerState& player = ThePlayer;
  ParseCommandLine(words, player.effects);
  flic.givenName = words.front();

  if (AdapterClass == kAdapterVga) {
    player.effects.Add(Effect::FullScreen);
    player.effects.Remove(Effect::Floater);
    player.effects.Remove(Effect::Intv);
  } else if (AdapterClass == kAdapterNone) {
    ConsoleWriteLine("Need a VGA CARD TO RUN QUELMO, SORRY.");
    ReportFileProblem(flic.givenName, "no display to play on (SDL video did not start)");
    Halt(0);
  }

  ProtectedColours.reset();

  OpenFlicOrStop(flic, FileName);
  TitleWindow(flic.name, false);
  std::optional<std::int32_t> startDelay;
  if (options.delay) {
    startDelay = options.delay->fromFile ? FileFrameDelayMs(flic.fileHeader) : options.delay->ms;
  }

  StartGraphics();
  GfxSetMode(player.effects.Has(Effect::FullScreen) ? kMode320x200 : kMode640x480);
  ShowLoadingScreen(flic);

  LoadFrameListOrStop(flic);
  CurrentBackdropPainter = player.effects.Has(Effect::Intv) ? PaintTvBackdrop : PaintPlainBackdrop;
  PlayFlic(flic, player, ReadPlayCommand, CurrentBackdropPainter, startDelay);

  GfxClose();
  Halt(0);
}

int RunQuelmo(const std::vector<std::string>& args, const VideoBios& bios) {
  int exitCode = 0;
  try {
    StartModules(bios);
    RunMainSequence(args);
  } catch (const ProgramExit& exit) {
    exitCode = exit.code;
  } catch (const std::bad_alloc&) {
    // Memory ran out outside the pool's count (a library's or the system's): the same stop.
    exitCode = ReportRunTimeError(kExitHeapOverflow);
  }
  CurrentHost().Close();
  ConsoleRestore();
  return exitCode;
}

std::vector<std::string> CommandLineWords(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '\0') words.emplace_back(argv[i]);
  }
  return words;
}

}  // namespace quelmo
