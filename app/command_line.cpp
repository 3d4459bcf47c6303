#include "app/command_line.h"

#include <charconv>
#include <utility>

#include "app/usage.h"
#include "flic/flic_file.h"
#include "runtime/runtime.h"

namespace quelmo {

std::string FileName;

namespace {

constexpr std::size_t kKeywordSlotLength = 12;

bool InTrimSet(char c) {
  return c == 8 || c == 10 || c == 12 || c == 13 || c == 32;
}
bool InPrefixSet(char c) {
  return c == '-' || c == '/' || c == '\\';
}

}  // namespace

std::string_view QuelmoVersion() {
  return QUELMO_VERSION;
}

std::string VersionLine() {
  return "quelmo " + std::string(QuelmoVersion());
}

CommandLineRequest RequestOf(const std::vector<std::string>& args,
                             const std::function<bool(const std::string&)>& fileExists) {
  if (args.size() != 1) return CommandLineRequest::Play;
  const std::string& word = args.front();
  CommandLineRequest request = CommandLineRequest::Play;
  if (word == "--help" || word == "-h") request = CommandLineRequest::Usage;
  if (word == "--version") request = CommandLineRequest::Version;
  // None of these words holds a ".", so the program would open it with ".FLI" added.
  if (request != CommandLineRequest::Play && fileExists(UpperCase(word) + ".FLI")) {
    return CommandLineRequest::Play;
  }
  return request;
}

std::optional<StartDelayChoice> ParseDelayValue(std::string_view value) {
  if (value == "file") return StartDelayChoice{.fromFile = true};
  std::int32_t ms = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), ms);
  if (value.empty() || error != std::errc() || end != value.data() + value.size() || ms < 0 ||
      ms > kMaxFrameDelayMs) {
    return std::nullopt;
  }
  return StartDelayChoice{.ms = ms};
}

LeadingOptions TakeLeadingOptions(std::vector<std::string>& args) {
  LeadingOptions options;
  std::size_t taken = 0;
  for (; taken < args.size() && args[taken].starts_with(kDelayOption); ++taken) {
    const auto delay = ParseDelayValue(std::string_view(args[taken]).substr(kDelayOption.size()));
    if (delay) {
      options.delay = delay;
    } else if (options.badWord.empty()) {
      options.badWord = args[taken];
    }
  }
  args.erase(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(taken));
  return options;
}

std::string TrimLeft(std::string_view text) {
  while (!text.empty() && InTrimSet(text.front())) text.remove_prefix(1);
  return std::string(text);
}

std::string TrimRight(std::string_view text) {
  while (!text.empty() && InTrimSet(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string UpperCase(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) result += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return result;
}

void ParseCommandLine(const std::vector<std::string>& args, EffectSet& effects) {
  FileName = UpperCase(args.at(0));

  // Store pass: every keyword after the file name gets a slot, however many there are.
  std::vector<std::string> slots;
  for (std::size_t k = 1; k < args.size(); ++k) {
    std::string slot = TrimLeft(TrimRight(UpperCase(args[k]))).substr(0, kKeywordSlotLength);
    if (!slot.empty() && InPrefixSet(slot.front())) slot.erase(0, 1);
    if (slot == "?") ShowUsage();
    slots.push_back(std::move(slot));
  }

  // Validation pass.
  for (std::size_t k = 0; k < slots.size(); ++k) {
    std::string& slot = slots[k];
    bool valid = slot.empty();
    for (const EffectKeyword& name : kEffectKeywords) {
      if (!name.otherSpelling.empty() && slot == name.otherSpelling) slot = name.keyword;
      if (slot == name.keyword) valid = true;
    }
    if (!valid) {
      ReportFileProblem(args[k + 1], "not an effect");
      ShowUsage();
    }
  }

  // Mapping pass.
  effects = EffectSet{};
  for (const std::string& slot : slots) {
    for (const EffectKeyword& name : kEffectKeywords) {
      if (slot == name.keyword) effects.Add(name.effect);
    }
  }

  // Exclusion rules.
  if (effects.Has(Effect::Intv)) effects.Remove(Effect::Floater);
  if (effects.Has(Effect::FullScreen)) effects.Remove(Effect::Intv);
  if (effects.Has(Effect::FullScreen)) effects.Remove(Effect::Floater);
}

}  // namespace quelmo
