// quelmo-render's command line from one table: each option with its value, the forms that take
// it and its help. The parser, the check of words after FILE, the short usage after a mistake and
// --help all read the table, so an option is added in one row.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "render/picture_sink.h"
#include "render/render_capture.h"
#include "render/render_decoded.h"
#include "runtime/option_table.h"

namespace quelmo {

// The three forms: the whole program captured at every wait, the file's own pictures, and what a
// file holds. The first word chooses (--decoded, --info; otherwise the capture form).
enum class RenderForm { Capture, Decoded, Info };
inline constexpr unsigned kCaptureForm = 1;
inline constexpr unsigned kDecodedForm = 2;
inline constexpr unsigned kInfoForm = 4;
inline constexpr unsigned kEveryForm = kCaptureForm | kDecodedForm | kInfoForm;

enum class RenderRequest { Run, Help, Version };

// The capture form's choices.
struct RenderToolOptions {
  using Request = RenderRequest;
  Request request = Request::Run;
  std::string outDir;              // empty: no pictures
  std::string gifPath;             // empty: no animated GIF
  bool skipLoading = false;        // --no-loading: out of the pictures, the lines and the GIF
  bool gifLoading = false;         // --loading: the loading screen goes into the GIF too
  bool quiet = false;              // -q: nothing on standard output
  std::vector<SinkRequest> sinks;  // the other outputs asked for
  int columns = 0;                 // of --sheet's grid (0: the squarest)
  RenderSetup setup;
};

// --decoded's and --info's choices.
struct FileFormOptions {
  bool info = false;  // --info; --decoded otherwise
  bool json = false;
  // FILE's outputs; for several files --out DIR holds DIR/NAME/ (frames) or DIR/NAME.gif.
  DecodedRenderOptions decoded;
  bool gif = false;  // --gif: GIFs rather than PNG frames in --out DIR
  bool quiet = false;
  int jobs = 0;  // processes at a time; 0: one per core
  std::vector<std::string> inputs;
};

struct RenderCommand {
  RenderForm form = RenderForm::Capture;
  RenderRequest request = RenderRequest::Run;
  RenderToolOptions capture;  // the capture form's
  FileFormOptions files;      // --decoded's and --info's
};

struct RenderOptionRow {
  std::string_view name;   // "--out"
  std::string_view alias;  // another spelling ("-q" for --quiet), or empty
  std::string_view value;  // as the usage shows it ("DIR"), or empty
  unsigned forms;          // kCaptureForm, kDecodedForm, kInfoForm or several
  std::string_view help;   // for --help; a new line goes on at the help column
  OptionValue takes;
  // Stores `value` (`written` is the option and value as given, for a message); a message
  // saying what is wrong otherwise.
  std::optional<std::string> (*apply)(RenderCommand& command, const std::string& value,
                                      const std::string& written);
  // For an output of its own: makes the sink that writes it to the path given as the value (one
  // FILE's pictures), in either form. Such a row needs no more code than the sink.
  SinkMaker sink = nullptr;
};

// Every option of every form, in the order --help shows them.
std::span<const RenderOptionRow> RenderOptionTable();

// The words after the first one that chose `form` (the first one itself for the capture form);
// a message saying what is wrong otherwise. --help, -h and --version stop the parse.
std::variant<RenderCommand, std::string> ParseRenderCommand(RenderForm form,
                                                            const std::vector<std::string>& args);

// `form`'s synopsis on one line, as the README shows it: "quelmo-render --info [--json] ...".
std::string RenderSynopsisLine(RenderForm form);

// After a wrong command line, on standard error: every form with every option.
std::string RenderUsage();

// --help and -h, on standard output: plain text, no escape codes.
std::string RenderHelpText();

}  // namespace quelmo
