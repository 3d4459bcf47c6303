#include "render/render_tool.h"

#include <memory>
#include <optional>
#include <ostream>

#include "app/command_line.h"
#include "display/console.h"
#include "render/file_form.h"
#include "render/picture_sink.h"
#include "render/true_colour.h"
#include "runtime/files.h"
#include "runtime/runtime.h"
#include "runtime/text_cells.h"

namespace quelmo {

namespace {

constexpr char kStandardOutputFailure[] = "cannot write to standard output";
constexpr char kCapturePattern[] = "screen-%04d.png";

// Each pixel of the captured screen as 3 bytes, red, green, blue: its true colour, or the colour
// of its index.
void CaptureRgb(const Capture& capture, const Rgb8Table& colours, std::vector<std::uint8_t>& rgb) {
  rgb.resize(3 * capture.pixels.size());
  std::uint8_t* out = rgb.data();
  for (std::size_t i = 0; i < capture.pixels.size(); ++i, out += 3) {
    const Rgb8 colour =
        capture.direct[i] != 0 ? DirectColour(capture.direct[i]) : colours[capture.pixels[i]];
    out[0] = colour.red;
    out[1] = colour.green;
    out[2] = colour.blue;
  }
}

// The capture form: the program run with every capture handed to the outputs asked for.
int RunCaptureForm(const RenderToolOptions& options, std::ostream& out, std::ostream& err) {
  // Each output, and whether the loading screen (capture 1) goes into it: the loading screen
  // shows the path as given, so a GIF to share leaves it out unless asked.
  struct Output {
    std::unique_ptr<PictureSink> sink;
    bool takesLoading;
  };
  std::vector<Output> outputs;
  if (!options.outDir.empty())
    outputs.push_back({std::make_unique<PngFramesSink>(options.outDir, kCapturePattern), true});
  if (!options.gifPath.empty())
    outputs.push_back({std::make_unique<GifSink>(options.gifPath), options.gifLoading});
  // Other outputs take the loading screen as the GIF does.
  std::vector<std::string> files;
  if (!options.gifPath.empty()) files.push_back(options.gifPath);
  for (const SinkRequest& request : options.sinks) {
    outputs.push_back({request.make({request.path, {}, options.columns}), options.gifLoading});
    files.push_back(request.path);
  }
  // FILE, after the program's own options in front of it.
  std::vector<std::string> inputs;
  for (const std::string& word : options.setup.words) {
    if (word.starts_with(kDelayOption) || word == "--") continue;
    inputs.push_back(word);
    break;
  }
  if (auto problem = RunInputs(inputs).ReplacedBy(files, options.outDir, kCapturePattern)) {
    ReportRenderProblem(err, *problem);
    return kRenderExitUsage;
  }
  for (Output& output : outputs) {
    if (!output.sink->Begin()) {
      ReportRenderProblem(err, output.sink->Error());
      return output.sink->FailureCode();
    }
  }

  std::optional<SilencedConsole> silenced;
  if (options.quiet) silenced.emplace();
  std::string failure;
  int failureCode = kRenderExitWriteFailed;
  Rgb8Table colours{};
  // A screen that shows true-colour pixels goes out as RGB, quantised for the GIF.
  std::vector<std::uint8_t> rgb;
  std::optional<QuantisedPicture> quantised;
  std::uint64_t quantisingError = 0;  // summed over the channels of every pixel
  std::uint64_t quantisedPixels = 0;
  RenderOutcome outcome = RenderRun(options.setup, [&](const Capture& capture) {
    // In the page, each picture of a long run gives the page its thread back.
    KeepResponsive();
    const bool loading = capture.number == 1;
    if (options.skipLoading && loading) return true;
    colours = ExpandSixBit(capture.registers);
    SinkPicture picture{capture.number,
                        capture.width,
                        capture.height,
                        capture.pixels,
                        &colours,
                        capture.delayMs,
                        {}};
    if (!capture.direct.empty()) {
      CaptureRgb(capture, colours, rgb);
      picture.rgb = rgb;
      if (!options.gifPath.empty()) {
        quantised = QuantiseRgb(capture.width, capture.height, rgb);
        if (!quantised) {
          failure = options.gifPath + ": this build has no quantiser to make a GIF of true colour";
          failureCode = kExitNotPlayable;
          return false;
        }
        quantisingError += quantised->errorSum;
        quantisedPixels += rgb.size() / 3;
        picture.pixels = quantised->indices;
        picture.colours = &quantised->colours;
      }
    }
    bool used = false;
    for (Output& output : outputs) {
      if (loading && !output.takesLoading) continue;
      used = true;
      if (!output.sink->Add(picture)) {
        failure = output.sink->Error();
        failureCode = output.sink->FailureCode();
        return false;
      }
    }
    if (used && !options.quiet) out << CaptureLine(capture) << '\n';
    return true;
  });
  silenced.reset();
  out.flush();
  if (!out && failure.empty()) failure = kStandardOutputFailure;
  for (Output& output : outputs) {
    // A run that failed, or that the player ended with a run-time error, leaves no GIF behind,
    // however far it got; nor does a run that showed nothing.
    if (!failure.empty() || outcome.exitCode != 0) {
      output.sink->Discard();
    } else if (!output.sink->Finish()) {
      failure = output.sink->Error();
      failureCode = output.sink->FailureCode();
    }
  }
  if (!failure.empty()) {
    ReportRenderProblem(err, failure);
    return failureCode;
  }
  if (quantisedPixels != 0) {
    ReportRenderProblem(err, QuantisingNote(options.gifPath, quantisingError, quantisedPixels));
  }
  return outcome.exitCode;
}

}  // namespace

SilencedConsole::SilencedConsole()
    : previous_(ConsoleOutput()), previousEscapes_(ConsoleWritesEscapes()) {
  ConsoleSetOutput(nowhere_, false);
}

SilencedConsole::~SilencedConsole() {
  ConsoleSetOutput(previous_, previousEscapes_);
}

std::variant<RenderToolOptions, std::string> ParseRenderToolArguments(
    const std::vector<std::string>& args) {
  auto parsed = ParseRenderCommand(RenderForm::Capture, args);
  if (auto* message = std::get_if<std::string>(&parsed)) return *message;
  return std::get<RenderCommand>(parsed).capture;
}

std::string CapturePngPath(const std::string& outDir, int number) {
  return PngFramesSink(outDir, kCapturePattern).PathOf(number);
}

std::string CaptureLine(const Capture& capture) {
  return std::to_string(capture.number) + ' ' + std::to_string(capture.mode) + ' ' +
         std::to_string(capture.delayMs) + ' ' + std::to_string(capture.windowX) + ' ' +
         std::to_string(capture.windowY) + (capture.blank ? " blank" : "");
}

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
  RenderForm form = RenderForm::Capture;
  std::vector<std::string> words = args;
  if (!words.empty() && (words.front() == "--decoded" || words.front() == "--info")) {
    form = words.front() == "--info" ? RenderForm::Info : RenderForm::Decoded;
    words.erase(words.begin());
  }
  auto parsed = ParseRenderCommand(form, words);
  if (auto* message = std::get_if<std::string>(&parsed)) {
    ReportRenderProblem(err, *message);
    err << RenderUsage() << '\n';
    return kRenderExitUsage;
  }
  const RenderCommand& command = std::get<RenderCommand>(parsed);
  if (command.request == RenderRequest::Help) {
    out << RenderHelpText();
    return ExitCodeAfterOutput(out, err, 0);
  }
  if (command.request == RenderRequest::Version) {
    out << "quelmo-render " << QuelmoVersion() << '\n';
    return ExitCodeAfterOutput(out, err, 0);
  }
  if (form == RenderForm::Capture) return RunCaptureForm(command.capture, out, err);
  return RunFileForm(command.files, out, err);
}

}  // namespace quelmo
