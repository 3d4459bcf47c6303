/*
 * Turns --info and --decoded command lines into one work per file and runs them. Inputs are
 * expanded, with folders giving their sorted .fli and .flc files, and each file gets its own
 * output name under the output folder. Outputs that clash with one another or with an input are
 * refused. The works go to RunBatch, or run directly when one file was named. Problems met while
 * expanding inputs count as failed files and decide the exit code ahead of any file's own failure.
 * RunFileForm wraps the run and removes output folders it made if they end empty.
 */
#include "render/file_form.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <system_error>

#include "render/batch.h"
#include "render/picture_sink.h"
#include "render/render_tool.h"
#include "runtime/files.h"
#include "runtime/text_cells.h"

namespace quelmo {

namespace {

namespace fs = std::filesystem;

// Any error, a missing path included, counts as not a folder, so the path is passed on as a file.
bool IsFolder(const std::string& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

}  // namespace

// Uses the render command's parser in info or decoded form and keeps only its files part; a parse
// error comes back as its message.
std::variant<FileFormOptions, std::string> ParseFileFormArguments(
    bool info, const std::vector<std::string>& args) {
  auto parsed = ParseRenderCommand(info ? RenderForm::Info : RenderForm::Decoded, args);
  if (auto* message = std::get_if<std::string>(&parsed)) return *message;
  return std::get<RenderCommand>(parsed).files;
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
      // An entry whose type check fails counts as not a folder, so it is kept.
      std::error_code typeError;
      if ((EndsWithIgnoringCase(name, ".fli") || EndsWithIgnoringCase(name, ".flc")) &&
          !entry->is_directory(typeError))
        found.push_back(entry->path().string());
    }
    // A listing that fails partway still keeps the files found before the failure.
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

// Drops the folder and the last extension: "clips/intro.flc" gives "intro".
std::string OutputName(const std::string& file) {
  return fs::path(file).stem().string();
}

// Puts the form's flag before the arguments and hands the whole command line to the render tool.
int RunFileForm(bool info, const std::vector<std::string>& args, std::ostream& out,
                std::ostream& err) {
  std::vector<std::string> words{info ? "--info" : "--decoded"};
  words.insert(words.end(), args.begin(), args.end());
  return RunRenderTool(words, out, err);
}

namespace {

int RunFiles(const FileFormOptions& options, std::ostream& out, std::ostream& err);

}  // namespace

// Walks up from the output folder, collecting each level that does not exist yet, deepest first.
// Afterwards those levels are removed in that order while each is empty, stopping at the first
// that is not, or whose removal fails. With out/a/b where only out exists, made holds out/a/b,
// then out/a.
int RunFileForm(const FileFormOptions& options, std::ostream& out, std::ostream& err) {
  // The folder that DIR/NAME.gif go in is made before any file's work: the folders this run made
  // and left empty (every file refused) are taken away again.
  std::vector<fs::path> made;
  // When --gif is asked with no GIF path, outDir must be set.
  if (options.gif && !options.decoded.gifPath) {
    std::error_code error;
    for (fs::path folder = *options.decoded.outDir; !folder.empty() && !fs::exists(folder, error);
         folder = folder.parent_path())
      made.push_back(folder);
  }
  const int code = RunFiles(options, out, err);
  for (const fs::path& folder : made) {
    std::error_code error;
    if (!fs::is_empty(folder, error) || error || !fs::remove(folder, error)) break;
  }
  return code;
}

namespace {

// Checks the command line against the files found, builds one item per file, and runs them. With a
// single file they run directly on the given streams; otherwise they go through RunBatch, followed
// by a summary line.
int RunFiles(const FileFormOptions& options, std::ostream& out, std::ostream& err) {
  const bool info = options.info;
  std::vector<InputProblem> problems;
  const std::vector<std::string> files = FilesToHandle(options.inputs, problems);
  // A folder holding one file still counts as several, so its outputs are named per file.
  const bool single = options.inputs.size() == 1 && files.size() == 1 && problems.empty() &&
                      !IsFolder(options.inputs.front());
  const DecodedRenderOptions& decoded = options.decoded;
  if (!single && decoded.gifPath) {
    ReportRenderProblem(err, "--gif OUT.gif takes one FILE; for several, --gif --out DIR");
    err << RenderUsage() << '\n';
    return kRenderExitUsage;
  }
  if (!single && !decoded.sinks.empty()) {
    ReportRenderProblem(err, decoded.sinks.front().path + ": an output file takes one FILE");
    err << RenderUsage() << '\n';
    return kRenderExitUsage;
  }
  if (options.gif && !decoded.gifPath) {
    std::error_code error;
    // A failure here ends the run before any file is touched.
    fs::create_directories(*decoded.outDir, error);
    if (error) {
      ReportRenderProblem(err, "cannot create " + *decoded.outDir + ": " + error.message());
      return kRenderExitWriteFailed;
    }
  }

  // Each file's work, with its outputs.
  std::vector<BatchItem> items;
  // Each output path, with the first file that claimed it, so that a clash can name both files.
  std::map<std::string, std::string> outputOwners;
  std::vector<std::string> notes;
  // --info writes no outputs, so no input needs guarding.
  const RunInputs inputs(info ? std::vector<std::string>{} : files);
  for (std::size_t index = 0; index < files.size(); ++index) {
    const std::string& file = files[index];
    DecodedRenderOptions own = decoded;
    own.file = file;
    // Per-file names apply in any batch, and also to one file whose GIF goes into a folder.
    if (!single || (options.gif && !decoded.gifPath)) {
      std::string name = OutputName(file);
      // A name that would lead out of DIR, or to DIR itself ("...flc", "dir/..") gives way.
      if (!info && (name.empty() || name == "." || name == "..")) {
        // Numbered from 1 by place in the file list: the third file gets unnamed-3.
        name = "unnamed-" + std::to_string(index + 1);
        notes.push_back(file + ": its outputs are named " + name +
                        " (its name gives no usable one)");
      }
      if (options.gif && !decoded.gifPath) {
        // --gif --out DIR gives DIR/NAME.gif, and the file keeps no output folder of its own.
        own.gifPath = (fs::path(*decoded.outDir) / (name + ".gif")).string();
        own.outDir.reset();
      } else if (decoded.outDir) {
        own.outDir = (fs::path(*decoded.outDir) / name).string();
      }
      const std::optional<std::string>& output = own.gifPath ? own.gifPath : own.outDir;
      // Two files with one stem, such as a/x.flc and b/x.fli, would share an output: the second
      // counts as failed and gets no work.
      if (output && !outputOwners.emplace(*output, file).second) {
        // Two files the command line named with one output: a wrong command line.
        problems.push_back(
            {file + ": its output " + *output + " is also that of " + outputOwners[*output],
             kRenderExitUsage});
        continue;
      }
    }
    // An output that is also an input would replace it: the whole command line is refused.
    if (!info) {
      std::vector<std::string> outputs;
      if (own.gifPath) outputs.push_back(*own.gifPath);
      for (const SinkRequest& request : own.sinks) outputs.push_back(request.path);
      if (auto problem = inputs.ReplacedBy(outputs, own.outDir.value_or(""), kFramePattern)) {
        ReportRenderProblem(err, *problem);
        return kRenderExitUsage;
      }
    }
    // One file alone has the cores for its pictures; several have them for files.
    if (single) own.threads = options.jobs > 0 ? options.jobs : AvailableCores();
    const bool json = options.json;
    // Each work holds copies of what it needs, since it may run in a forked child after this loop
    // has ended.
    items.push_back({file, info ? BatchWork([file, json](std::ostream& o, std::ostream& e) {
                       return ReportOnFile(file, json, o, e);
                     })
                                : BatchWork([own, single](std::ostream& o, std::ostream& e) {
                                    if (single) return RenderDecoded(own, o, e);
                                    // Among several, each line says whose it is.
                                    std::ostringstream lines;
                                    const int code = RenderDecoded(own, lines, e);
                                    // Lines are prefixed only after the render has finished, each
                                    // with the file name made safe for a terminal.
                                    std::istringstream read(lines.str());
                                    for (std::string line; std::getline(read, line);)
                                      o << TerminalSafeText(own.file) << ": " << line << '\n';
                                    return code;
                                  })});
  }

  // Naming notes are written before any file's output.
  for (const std::string& note : notes) ReportRenderProblem(err, note);
  // -q quiets --decoded's lines, never the report --info was asked for.
  DiscardingStream nowhere;
  std::ostream& shown = options.quiet && !info ? nowhere : out;
  BatchSettings settings;
  // JSON reports form one array, with a comma and indent between elements; plain reports are
  // separated by a newline.
  if (info && options.json) {
    settings.before = "[\n  ";
    settings.between = ",\n  ";
    settings.after = "\n]\n";
  } else if (info) {
    settings.between = "\n";
  }
  // One file runs in this process, with no fork, no progress line and no summary.
  if (single) {
    shown << settings.before;
    const int code = items.front().work(shown, err);
    shown << settings.after;
    // A write failure was told already.
    return code == kRenderExitWriteFailed ? code : ExitCodeAfterOutput(shown, err, code);
  }

  settings.jobs = options.jobs > 0 ? options.jobs : AvailableCores();
  // A progress line only when err is the real standard error and that is a terminal.
  settings.progress = !options.quiet && &err == &std::cerr && isatty(STDERR_FILENO) != 0;
  for (const InputProblem& problem : problems) ReportRenderProblem(err, problem.what);
  const BatchResult result = RunBatch(items, settings, shown, err);
  // Inputs that gave no files count as failures: 5 done, 1 failed and 2 problems print "5 of 8
  // files done, 3 failed".
  const int failed = result.failed + static_cast<int>(problems.size());
  if (!options.quiet || failed > 0) {
    err << "quelmo-render: " << result.done << " of " << result.done + failed << " files "
        << (info ? "reported" : "done")
        << (failed > 0 ? ", " + std::to_string(failed) + " failed" : "") << '\n';
  }
  // A problem found before the run decides the exit code ahead of any file's failure.
  const int code = !problems.empty() ? problems.front().exitCode : result.firstFailureCode;
  return ExitCodeAfterOutput(shown, err, code);
}

}  // namespace

}  // namespace quelmo
