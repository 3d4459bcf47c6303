/*
 * Locates the user's configuration file, reads it whole and parses it one line at a time with the
 * same TakeLeadingOptions the command line uses, so only delay options are accepted.
 * ParseConfigText stops at the first problem and reports it as path and line number together with
 * the reason. A missing path or missing file sets nothing.
 */
#include "app/config_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace quelmo {

namespace {

// Splits on blanks, tabs, CR, FF and VT. For example "  --delay 25\r" gives "--delay" and "25".
std::vector<std::string> WordsOf(std::string_view line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t start = line.find_first_not_of(" \t\r\f\v", at);
    if (start == std::string_view::npos) break;
    // std::min turns npos into the line's end for the last word.
    const std::size_t end = std::min(line.find_first_of(" \t\r\f\v", start), line.size());
    words.emplace_back(line.substr(start, end - start));
    at = end;
  }
  return words;
}

}  // namespace

std::string ConfigFilePath(const char* xdgConfigHome, const char* home) {
  constexpr std::string_view kName = "/quelmo/quelmo.conf";
  // A relative XDG_CONFIG_HOME is ignored in favour of HOME. For example, HOME "/home/u" gives
  // "/home/u/.config/quelmo/quelmo.conf".
  if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/')
    return xdgConfigHome + std::string(kName);
  if (home != nullptr && home[0] != '\0')
    return home + std::string("/.config") + std::string(kName);
  return {};
}

std::string UserConfigFilePath() {
  return ConfigFilePath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

ConfigOptions ParseConfigText(std::string_view text, const std::string& path) {
  ConfigOptions config;
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // std::min keeps a last line that has no newline from overrunning the text.
    text.remove_prefix(std::min(end + 1, text.size()));
    // "#" starts a comment anywhere, even in the middle of a word.
    line = line.substr(0, line.find('#'));

    std::vector<std::string> words = WordsOf(line);
    if (words.empty()) continue;
    // Every word is an option here: no word is ever taken for a file.
    const LeadingOptions options =
        TakeLeadingOptions(words, [](const std::string&) { return false; });
    std::string problem;
    // The checks run in order, and only the first one that applies is reported.
    if (options.request != CommandLineRequest::Play) {
      problem = (options.request == CommandLineRequest::Help ? "--help" : "--version") +
                std::string(" belongs on the command line");
    } else if (!options.unknownOption.empty()) {
      problem = "unknown option " + options.unknownOption;
    } else if (!options.badWord.empty()) {
      problem = options.badWord + ": the delay is file or 0 to 3000 milliseconds";
    } else if (options.noConfig) {
      problem = std::string(kNoConfigOption) + " belongs on the command line";
    } else if (!words.empty()) {
      problem = words.front() + ": not an option (files and effects go on the command line)";
    }
    if (!problem.empty()) {
      config.problemAt = path + ':' + std::to_string(lineNumber);
      config.problem = problem;
      // A problem discards any delay set by earlier lines.
      config.delay.reset();
      return config;
    }
    // A later line's delay replaces an earlier one, and a line without a delay keeps it.
    if (options.delay) config.delay = options.delay;
  }
  return config;
}

ConfigOptions ReadConfigFile(const std::string& path) {
  if (path.empty()) return {};
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                             std::fclose);
  if (file == nullptr) {
    // A missing file or a path through a non-folder counts as no file. Other errors, such as
    // denied access, are reported.
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return {.delay = std::nullopt, .problemAt = path, .problem = std::strerror(errno)};
  }
  std::string text;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, got);
  if (std::ferror(file.get()) != 0) {
    return {.delay = std::nullopt,
            .problemAt = path,
            .problem = std::strerror(errno != 0 ? errno : EIO)};
  }
  return ParseConfigText(text, path);
}

}  // namespace quelmo
