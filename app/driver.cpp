#include "app/driver.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>

#include "app/command_line.h"
#include "app/config_file.h"
#include "app/help.h"
#include "app/usage.h"
#include "backdrop/backdrop.h"
#include "display/console.h"
#include "display/graphics.h"
#include "display/graphics_start.h"
#include "display/host.h"
#include "display/keyboard.h"
#include "display/palette_registers.h"
#include "flic/flic_reader.h"
#include "flic/frame_list.h"
#include "play/picture_place.h"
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

bool IsFolder(const std::string& name) {
  std::error_code error;
  return std::filesystem::is_directory(ResolvePathIgnoringCase(name), error);
}

// A FILE word that names a regular file exactly is that file, as a file manager passes it (beside
// CLIP.FLC, clip.flc is clip.flc); any other is looked for as the program always looked for it.
bool NamesRegularFile(const std::string& word) {
  struct stat info {};
  return !word.empty() && stat(word.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The driver's own part of a start and a reset; the player's resets the modules under it.
void ResetDriverState() {
  TheFlic = FlicFile{};
  FileName.clear();
}

}  // namespace

std::string FileSpeedHint(std::uint64_t askedMs, std::int32_t playedMs) {
  const auto played = static_cast<std::uint64_t>(std::max(playedMs, 0));
  // Many files leave the speed at 0 rather than ask for no delay at all.
  if (askedMs == 0 || (askedMs <= 2 * played && 2 * askedMs >= played)) return {};
  return "the file asks for " + std::to_string(askedMs) + " ms a frame and plays at " +
         std::to_string(played) + " ms; --delay=file plays it at its own speed";
}

void StartModules(const VideoBios& bios) {
  ResetDriverState();
  if (!StartPlayer(bios)) RunTimeError(kExitHeapOverflow);
}

void ResetModules() {
  ResetDriverState();
  ResetPlayer(ModuleReset::Whole);
}

StartedModules::StartedModules() : StartedModules(FixedVideoBios(0x00, false)) {}

void OpenFlicOrStop(FlicFile& flic, const std::string& fileName) {
  const std::string& reportedName = flic.givenName.empty() ? fileName : flic.givenName;
  const std::string exactPath = NamesRegularFile(flic.givenName) ? flic.givenName : std::string();
  if (!OpenFlic(flic, fileName, exactPath)) {
    switch (flic.state) {
      case FlicStateNotFlic:
        ConsoleWriteLine("Not a FLIC file");
        ReportFileProblem(reportedName, "not a FLIC file (no FLI or FLC header)");
        Halt(kExitNotPlayable);
      case FlicStateNoMemory:
        ConsoleWriteLine("Not enough memory");
        ReportFileProblem(reportedName, "not enough memory");
        Halt(kExitHeapOverflow);
      default:
        ConsoleWriteLine("Error opening FLI file.");
        // A folder named without any "." was looked for as FOLDER.FLI: name what it is.
        ReportFileProblem(reportedName,
                          IsFolder(fileName) ? std::strerror(EISDIR) : flic.file.OpenFailure());
        Halt(kExitCannotOpen);
    }
  }
  ConsoleWriteLine("Flic Opened");
  ConsoleWriteLine();

  // Any other size and any deeper colour plays as the tools decode it, within their bounds.
  const std::string refusal = PlayerReadingOf(flic.fileHeader).byOwnFrameList
                                  ? std::string()
                                  : ExamineFlicHeader(flic.fileHeader.bytes).refusal;
  if (!refusal.empty()) {
    ConsoleWrite("Unsupported FLC resolution  ");
    ConsoleWrite(" In");
    ConsoleWriteLine(fileName);
    ReportFileProblem(reportedName, refusal);
    Halt(kExitNotPlayable);
  }
}

void LoadFrameListOrStop(FlicFile& flic, PlayFrames& frames) {
  // A list that takes decoding (a ring frame to settle in a long file) ends at ESC, as play does,
  // and in the page gives it its thread back.
  const FrameListReport& report = frames.Load([] {
    KeepResponsive();
    KeyboardNoteActivity();
    return !KeyboardQuitWaiting();
  });
  if (report.cancelled) {
    GfxClose();
    Halt(kExitSuccess);
  }
  if (report.runTimeError != 0) RunTimeError(report.runTimeError);
  if (report.badFrame != 0) StopForDamagedFrame("Bad Frame in ", flic, report.badFrame);
  ThePlayer.frameCount = frames.FrameCount();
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

bool WouldOpenExistingFile(const std::string& word) {
  if (NamesRegularFile(word)) return true;
  std::error_code error;
  return std::filesystem::exists(ResolvePathIgnoringCase(WithDefaultExtension(UpperCase(word))),
                                 error);
}

// Ends after the help or the version, which succeed only when they could be written.
[[noreturn]] void EndAfterRequestedText() {
  if (!ConsoleFlush()) {
    ReportProblem("cannot write to standard output");
    Halt(kExitWriteFailed);
  }
  Halt(kExitSuccess);
}

void RunMainSequence(const std::vector<std::string>& args, PlayerFront front) {
  std::vector<std::string> words = args;
  const LeadingOptions options = TakeLeadingOptions(words, WouldOpenExistingFile);
  switch (options.request) {
    case CommandLineRequest::Help: {
      const std::string help = HelpText();
      for (std::string_view rest = help; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        ConsoleWriteLine(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      }
      EndAfterRequestedText();
    }
    case CommandLineRequest::Version:
      ConsoleWriteLine(VersionLine());
      EndAfterRequestedText();
    case CommandLineRequest::Play:
      break;
  }
  if (!options.unknownOption.empty()) {
    ReportProblem("unknown option " + options.unknownOption + " (see quelmo --help)");
    Halt(kExitUsage);
  }
  if (!options.badWord.empty()) {
    ReportFileProblem(options.badWord, "the delay is file or 0 to 3000 milliseconds");
    ShowUsage(kExitUsage);
  }
  if (words.empty()) ShowUsage(kExitUsage);
  std::optional<StartDelayChoice> delay = options.delay;
  if (front == PlayerFront::Desktop && !options.noConfig) {
    const ConfigOptions config = ReadConfigFile(UserConfigFilePath());
    if (!config.problem.empty()) {
      ReportFileProblem(config.problemAt, config.problem);
      Halt(kExitUsage);
    }
    if (!delay) delay = config.delay;
  }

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
    Halt(kExitDisplay);
  }

  ProtectedColours.reset();

  OpenFlicOrStop(flic, FileName);
  const PictureLayout layout = PlanPicture(flic.fileHeader, player.effects);
  for (const std::string& note : layout.notes) {
    ReportFileProblem(flic.givenName.empty() ? flic.name : flic.givenName, note);
  }
  player.effects = layout.effects;
  TitleWindow(flic.givenName, false);
  std::optional<std::int32_t> startDelay;
  if (delay) startDelay = delay->fromFile ? FileFrameDelayMs(flic.fileHeader) : delay->ms;
  if (front == PlayerFront::Desktop && (!delay || !delay->fromFile)) {
    const std::string hint = FileSpeedHint(FileSpeedMs(flic.fileHeader),
                                           startDelay.value_or(StartFrameDelay(player.effects)));
    if (!hint.empty()) ReportFileProblem(flic.givenName.empty() ? flic.name : flic.givenName, hint);
  }

  // The loading screen's text is drawn for mode 0's 320 x 200; full-screen play then shows the
  // picture at its own size, which the host scales to the display.
  StartGraphics();
  GfxSetMode(player.effects.Has(Effect::FullScreen) ? kMode320x200 : kMode640x480);
  ShowLoadingScreen(flic);

  PlayFrames frames(flic);
  LoadFrameListOrStop(flic, frames);
  GfxSetFullScreenMode(layout.fullScreen);
  const FullScreenMode loadingMode;
  if (GfxGetMode() == kMode320x200 && (layout.fullScreen.width != loadingMode.width ||
                                       layout.fullScreen.height != loadingMode.height ||
                                       layout.fullScreen.aspect != loadingMode.aspect)) {
    GfxSetMode(kMode320x200);
  }
  const PlayEnd end =
      PlayFlic(flic, frames, layout, player, ReadPlayCommand,
               player.effects.Has(Effect::Intv) ? PaintTvBackdrop : PaintPlainBackdrop, startDelay);
  if (end.damagedFrame != 0) StopForDamagedFrame("bad frame in ", flic, end.damagedFrame);

  GfxClose();
  Halt(kExitSuccess);
}

int RunQuelmo(const std::vector<std::string>& args, const VideoBios& bios, PlayerFront front) {
  int exitCode = kExitSuccess;
  try {
    StartModules(bios);
    RunMainSequence(args, front);
  } catch (const ProgramExit& exit) {
    exitCode = exit.code;
  } catch (const std::bad_alloc&) {
    // Memory ran out outside the pool's count (a library's or the system's): the same stop.
    exitCode = ReportRunTimeError(kExitHeapOverflow);
  }
  CurrentHost().Close();
  ConsoleRestore();
  // A failure's cause, for a user who started the player where standard error is not seen; an
  // end the user asked for with a signal needs no telling.
  if (exitCode != kExitSuccess && !EndedBySignal(exitCode) && !LastProblem().empty()) {
    CurrentHost().ShowFailure(LastProblem());
  }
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
