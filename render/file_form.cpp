#include "render/file_form.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <system_error>

#include "render/batch.h"
#include "render/render_tool.h"

namespace quelmo {

namespace {

namespace fs = std::filesystem;

// A whole number from `lowest` to `highest`, or nothing.
std::optional<int> NumberIn(const std::string& text, int lowest, int highest) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < lowest || value > highest)
    return std::nullopt;
  return value;
}

bool EndsWithIgnoringCase(const std::string& text, std::string_view end) {
  if (text.size() < end.size()) return false;
  return std::equal(
      end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

bool IsFolder(const std::string& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

}  // namespace

std::variant<FileFormOptions, std::string> ParseFileFormArguments(
    bool info, const std::vector<std::string>& args) {
  FileFormOptions options;
  options.info = info;
  DecodedRenderOptions& decoded = options.decoded;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    const bool hasValue = i + 1 < args.size();
    const std::string value = hasValue ? args[i + 1] : std::string();
    if (word == "-q" || word == "--quiet") {
      options.quiet = true;
    } else if (word == "-j" || word == "--jobs") {
      const auto jobs = hasValue ? NumberIn(value, 1, 4096) : std::nullopt;
      if (!jobs) return word + " needs a number of processes from 1: " + value;
      options.jobs = *jobs;
      ++i;
    } else if (info && word == "--json") {
      options.json = true;
    } else if (info) {
      if (word.starts_with("-") && word.size() > 1) return "unknown option " + word + " for --info";
      options.inputs.push_back(word);
    } else if (word == "--keep-ring") {
      decoded.keepRing = true;
    } else if (word == "--gif") {
      options.gif = true;
      // --gif OUT.gif for one file; --gif alone puts DIR/NAME.gif in --out DIR.
      if (hasValue && EndsWithIgnoringCase(value, ".gif")) {
        decoded.gifPath = value;
        ++i;
      }
    } else if (word == "--out") {
      if (value.empty()) return "--out needs a folder";
      decoded.outDir = value;
      ++i;
    } else if (word == "--frames") {
      const auto frames = hasValue ? NumberIn(value, 1, 1 << 30) : std::nullopt;
      if (!frames) return "--frames needs a number from 1: " + value;
      decoded.frames = static_cast<std::size_t>(*frames);
      ++i;
    } else if (word == "--scale") {
      const auto scale = hasValue ? NumberIn(value, 1, kMaxScale) : std::nullopt;
      if (!scale)
        return "--scale needs a whole factor from 1 to " + std::to_string(kMaxScale) + ": " + value;
      decoded.scale = *scale;
      ++i;
    } else if (word == "--transparent") {
      const auto index = hasValue ? NumberIn(value, 0, 255) : std::nullopt;
      if (!index) return "--transparent needs a palette index from 0 to 255: " + value;
      decoded.transparent = *index;
      ++i;
    } else if (word.starts_with("-") && word.size() > 1) {
      return "unknown option " + word + " for --decoded";
    } else {
      options.inputs.push_back(word);
    }
  }
  if (options.inputs.empty()) return std::string(info ? "--info" : "--decoded") + " needs FILE";
  if (options.gif && !decoded.gifPath && !decoded.outDir)
    return "--gif needs OUT.gif, or --out DIR for DIR/NAME.gif";
  return options;
}

std::vector<std::string> FilesToHandle(const std::vector<std::string>& inputs,
                                       std::vector<InputProblem>& problems) {
  std::vector<std::string> files;
  for (const std::string& input : inputs) {
    if (!IsFolder(input)) {
      files.push_back(input);
      continue;
    }
    std::vector<std::string> found;
    std::error_code error;
    for (fs::directory_iterator entry(input, error), end; !error && entry != end;
         entry.increment(error)) {
      const std::string name = entry->path().filename().string();
      std::error_code typeError;
      if ((EndsWithIgnoringCase(name, ".fli") || EndsWithIgnoringCase(name, ".flc")) &&
          !entry->is_directory(typeError))
        found.push_back(entry->path().string());
    }
    if (error) {
      problems.push_back({input + ": cannot be listed: " + error.message(), kExitCannotOpen});
    } else if (found.empty()) {
      problems.push_back({input + ": no FLIC files (.fli, .flc) in this folder", kExitNotPlayable});
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

std::string OutputName(const std::string& file) {
  return fs::path(file).stem().string();
}

int RunFileForm(bool info, const std::vector<std::string>& args, std::ostream& out,
                std::ostream& err) {
  auto parsed = ParseFileFormArguments(info, args);
  if (auto* message = std::get_if<std::string>(&parsed)) {
    ReportRenderProblem(err, *message);
    err << kRenderUsage << '\n';
    return kRenderExitUsage;
  }
  const FileFormOptions& options = std::get<FileFormOptions>(parsed);
  std::vector<InputProblem> problems;
  const std::vector<std::string> files = FilesToHandle(options.inputs, problems);
  const bool single = options.inputs.size() == 1 && files.size() == 1 && problems.empty() &&
                      !IsFolder(options.inputs.front());
  const DecodedRenderOptions& decoded = options.decoded;
  if (!single && decoded.gifPath) {
    ReportRenderProblem(err, "--gif OUT.gif takes one FILE; for several, --gif --out DIR");
    err << kRenderUsage << '\n';
    return kRenderExitUsage;
  }
  if (options.gif && !decoded.gifPath) {
    std::error_code error;
    fs::create_directories(*decoded.outDir, error);
    if (error) {
      ReportRenderProblem(err, "cannot create " + *decoded.outDir + ": " + error.message());
      return kRenderExitWriteFailed;
    }
  }

  // Each file's work, with its outputs.
  std::vector<BatchItem> items;
  std::map<std::string, std::string> outputOwners;
  for (const std::string& file : files) {
    DecodedRenderOptions own = decoded;
    own.file = file;
    if (!single || (options.gif && !decoded.gifPath)) {
      const std::string name = OutputName(file);
      if (options.gif && !decoded.gifPath) {
        own.gifPath = (fs::path(*decoded.outDir) / (name + ".gif")).string();
        own.outDir.reset();
      } else if (decoded.outDir) {
        own.outDir = (fs::path(*decoded.outDir) / name).string();
      }
      const std::optional<std::string>& output = own.gifPath ? own.gifPath : own.outDir;
      if (output && !outputOwners.emplace(*output, file).second) {
        // Two files the command line named with one output: a wrong command line.
        problems.push_back(
            {file + ": its output " + *output + " is also that of " + outputOwners[*output],
             kRenderExitUsage});
        continue;
      }
    }
    const bool json = options.json;
    items.push_back({file, info ? BatchWork([file, json](std::ostream& o, std::ostream& e) {
                       return ReportOnFile(file, json, o, e);
                     })
                                : BatchWork([own, single](std::ostream& o, std::ostream& e) {
                                    if (single) return RenderDecoded(own, o, e);
                                    // Among several, each line says whose it is.
                                    std::ostringstream lines;
                                    const int code = RenderDecoded(own, lines, e);
                                    std::istringstream read(lines.str());
                                    for (std::string line; std::getline(read, line);)
                                      o << own.file << ": " << line << '\n';
                                    return code;
                                  })});
  }

  DiscardingStream nowhere;
  std::ostream& shown = options.quiet ? nowhere : out;
  BatchSettings settings;
  if (info && options.json) {
    settings.before = "[\n  ";
    settings.between = ",\n  ";
    settings.after = "\n]\n";
  } else if (info) {
    settings.between = "\n";
  }
  if (single) {
    shown << settings.before;
    const int code = items.front().work(shown, err);
    shown << settings.after;
    // A write failure was told already.
    return code == kRenderExitWriteFailed ? code : ExitCodeAfterOutput(shown, err, code);
  }

  settings.jobs = options.jobs > 0 ? options.jobs : AvailableCores();
  settings.progress = !options.quiet && &err == &std::cerr && isatty(STDERR_FILENO) != 0;
  for (const InputProblem& problem : problems) ReportRenderProblem(err, problem.what);
  const BatchResult result = RunBatch(items, settings, shown, err);
  const int failed = result.failed + static_cast<int>(problems.size());
  if (!options.quiet || failed > 0) {
    err << "quelmo-render: " << result.done << " of " << result.done + failed << " files "
        << (info ? "reported" : "done")
        << (failed > 0 ? ", " + std::to_string(failed) + " failed" : "") << '\n';
  }
  const int code = !problems.empty() ? problems.front().exitCode : result.firstFailureCode;
  return ExitCodeAfterOutput(shown, err, code);
}

}  // namespace quelmo
