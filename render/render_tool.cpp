#include "render/render_tool.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <ostream>

#include "app/command_line.h"
#include "render/gif_writer.h"
#include "render/png_image.h"
#include "render/render_decoded.h"
#include "runtime/files.h"
#include "runtime/text_cells.h"

namespace quelmo {

int ParsePositive(const std::string& text) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 1) return 0;
  return value;
}

namespace {

constexpr char kStandardOutputFailure[] = "cannot write to standard output";

// A word that is one of this tool's options (no keyword of the program starts with "--").
bool IsRenderOption(std::string_view word) {
  static constexpr std::string_view kOptions[] = {
      "--out",     "--gif",   "--frames",  "--keys",      "--adapter", "--no-loading", "--help",
      "--version", "--delay", "--decoded", "--keep-ring", "--info",    "--json"};
  for (std::string_view option : kOptions) {
    if (word == option || (word.starts_with(option) && word[option.size()] == '=')) return true;
  }
  return false;
}

}  // namespace

std::variant<RenderToolOptions, std::string> ParseRenderToolArguments(
    const std::vector<std::string>& args) {
  RenderToolOptions options;
  bool haveOut = false;
  std::size_t i = 0;
  // Options stop at the first word that is not one: that is FILE.
  for (; i < args.size() && args[i].starts_with("--"); ++i) {
    const std::string& option = args[i];
    if (option == "--help" || option == "--version") {
      options.request = option == "--help" ? RenderToolOptions::Request::Help
                                           : RenderToolOptions::Request::Version;
      return options;
    }
    if (option == "--no-loading") {
      options.skipLoading = true;
      continue;
    }
    if (option.starts_with(kDelayOption)) {
      if (!ParseDelayValue(std::string_view(option).substr(kDelayOption.size()))) {
        return "--delay needs file or 0 to 3000 milliseconds: " + option;
      }
      // The program's own option: it goes in front of FILE.
      options.setup.words.push_back(option);
      continue;
    }
    if (i + 1 >= args.size()) return option + " needs a value";
    const std::string& value = args[++i];
    if (option == "--out") {
      if (value.empty()) return "--out needs a folder";
      options.outDir = value;
      haveOut = true;
    } else if (option == "--gif") {
      if (value.empty()) return "--gif needs a file name";
      options.gifPath = value;
    } else if (option == "--frames") {
      const int frames = ParsePositive(value);
      if (frames == 0) return "--frames needs a number from 1: " + value;
      options.setup.captureLimit = frames;
    } else if (option == "--keys") {
      auto keys = ParseKeyScript(value);
      if (!keys) return "--keys: not a list of KEY@PASS: " + value;
      options.setup.keys = std::move(*keys);
    } else if (option == "--adapter") {
      auto adapterClass = ParseAdapterName(value);
      if (!adapterClass) return "--adapter must be vesa, vga or none: " + value;
      options.setup.adapterClass = *adapterClass;
    } else {
      return "unknown option " + option;
    }
  }
  // Like the program's own command line, empty words are dropped; no FILE shows the usage screen.
  for (; i < args.size(); ++i) {
    if (IsRenderOption(args[i])) return args[i] + " must come before FILE";
    if (!args[i].empty()) options.setup.words.push_back(args[i]);
  }
  if (!haveOut && options.gifPath.empty()) return "--out DIR is required (or --gif OUT.gif)";
  return options;
}

std::string CapturePngPath(const std::string& outDir, int number) {
  char name[32];
  std::snprintf(name, sizeof(name), "screen-%04d.png", number);
  return (std::filesystem::path(outDir) / name).string();
}

std::string CaptureLine(const Capture& capture) {
  return std::to_string(capture.number) + ' ' + std::to_string(capture.mode) + ' ' +
         std::to_string(capture.delayMs) + ' ' + std::to_string(capture.windowX) + ' ' +
         std::to_string(capture.windowY) + (capture.blank ? " blank" : "");
}

bool WriteCapturePng(const std::string& outDir, const Capture& capture, std::string* error) {
  return WriteIndexedPng(CapturePngPath(outDir, capture.number), capture.width, capture.height,
                         capture.pixels, capture.registers, error);
}

namespace {

int Usage(std::ostream& err) {
  err << kRenderUsage << '\n';
  return kRenderExitUsage;
}

// --decoded [--frames N] [--keep-ring] [--out DIR] FILE, in any order.
int RunDecodedForm(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  DecodedRenderOptions options;
  bool haveFile = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    const bool hasValue = i + 1 < args.size();
    if (word == "--help" || word == "--version") return RunRenderTool({word}, out, err);
    if (word == "--frames" && hasValue) {
      const int frames = ParsePositive(args[++i]);
      if (frames == 0) return Usage(err);
      options.frames = static_cast<std::size_t>(frames);
    } else if (word == "--out" && hasValue) {
      options.outDir = args[++i];
    } else if (word == "--keep-ring") {
      options.keepRing = true;
    } else if (word.starts_with("--") || haveFile) {
      return Usage(err);
    } else {
      options.file = word;
      haveFile = true;
    }
  }
  if (!haveFile) return Usage(err);
  return RenderDecoded(options, out, err);
}

// --info [--json] FILE...
int RunInfoForm(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  InfoOptions options;
  for (const std::string& word : args) {
    if (word == "--help" || word == "--version") return RunRenderTool({word}, out, err);
    if (word == "--json") {
      options.json = true;
    } else if (word.starts_with("--")) {
      return Usage(err);
    } else {
      options.files.push_back(word);
    }
  }
  if (options.files.empty()) return Usage(err);
  return RenderInfo(options, out, err);
}

}  // namespace

void ReportRenderProblem(std::ostream& err, std::string_view problem) {
  err << "quelmo-render: " << TerminalSafeText(problem) << '\n';
}

int ExitCodeAfterOutput(std::ostream& out, std::ostream& err, int code) {
  out.flush();
  if (out) return code;
  ReportRenderProblem(err, kStandardOutputFailure);
  return kRenderExitWriteFailed;
}

int RunRenderTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (!args.empty() && (args.front() == "--decoded" || args.front() == "--info")) {
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    return args.front() == "--decoded" ? RunDecodedForm(rest, out, err)
                                       : RunInfoForm(rest, out, err);
  }
  auto parsed = ParseRenderToolArguments(args);
  if (auto* message = std::get_if<std::string>(&parsed)) {
    ReportRenderProblem(err, *message);
    err << kRenderUsage << '\n';
    return kRenderExitUsage;
  }
  const RenderToolOptions& options = std::get<RenderToolOptions>(parsed);
  if (options.request == RenderToolOptions::Request::Help) {
    out << kRenderUsage << '\n';
    return ExitCodeAfterOutput(out, err, 0);
  }
  if (options.request == RenderToolOptions::Request::Version) {
    out << "quelmo-render " << QuelmoVersion() << '\n';
    return ExitCodeAfterOutput(out, err, 0);
  }

  if (!options.outDir.empty()) {
    std::error_code error;
    std::filesystem::create_directories(options.outDir, error);
    if (error) {
      ReportRenderProblem(err, "cannot create " + options.outDir + ": " + error.message());
      return kRenderExitWriteFailed;
    }
  }
  // Only regular files are written or replaced: never a device or a folder of that name.
  if (!options.gifPath.empty()) {
    if (auto unsuitable = ReplacingFile::UnsuitableTarget(options.gifPath)) {
      ReportRenderProblem(err, *unsuitable);
      return kRenderExitUsage;
    }
  }
  AnimatedGifWriter gif;
  if (!options.gifPath.empty() && !gif.Open(options.gifPath)) {
    ReportRenderProblem(err, gif.Error());
    return kRenderExitWriteFailed;
  }

  std::string failure;
  int failureCode = kRenderExitWriteFailed;
  RenderOutcome outcome = RenderRun(options.setup, [&](const Capture& capture) {
    if (options.skipLoading && capture.number == 1) return true;
    if (!options.outDir.empty()) {
      const std::string path = CapturePngPath(options.outDir, capture.number);
      if (auto unsuitable = ReplacingFile::UnsuitableTarget(path)) {
        failure = *unsuitable;
        failureCode = kRenderExitUsage;
        return false;
      }
      if (!WriteCapturePng(options.outDir, capture, &failure)) return false;
    }
    if (!options.gifPath.empty() && !gif.AddFrame(capture.width, capture.height, capture.pixels,
                                                  capture.registers, capture.delayMs)) {
      failure = gif.Error();
      return false;
    }
    out << CaptureLine(capture) << '\n';
    return true;
  });
  out.flush();
  if (!out && failure.empty()) failure = kStandardOutputFailure;
  if (!options.gifPath.empty()) {
    if (!failure.empty() || outcome.exitCode != 0) {
      // A run that failed, or that the player ended with a run-time error, leaves no GIF
      // behind, however far it got.
      gif.Discard();
    } else if (!gif.Finish()) {
      // Nor does a run that showed nothing (a message, the usage screen).
      failure = gif.Error() + " for " + options.gifPath;
    }
  }
  if (!failure.empty()) {
    ReportRenderProblem(err, failure);
    return failureCode;
  }
  return outcome.exitCode;
}

}  // namespace quelmo
