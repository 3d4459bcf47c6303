#include "app/command_line.h"

#include <utility>

#include "app/usage.h"
#include "flic/flic_file.h"
#include "runtime/runtime.h"
#include "runtime/whole_number.h"

namespace quelmo {

std::string FileName;

namespace {

constexpr std::size_t kKeywordSlotLength = 12;

// --delay with its value in the next word.
constexpr std::string_view kDelayOptionAlone = kDelayOption.substr(0, kDelayOption.size() - 1);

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

std::optional<StartDelayChoice> ParseDelayValue(std::string_view value) {
  if (value == "file") return StartDelayChoice{.fromFile = true};
  const std::optional<int> ms = WholeNumberIn(value, 0, kMaxFrameDelayMs);
  if (!ms) return std::nullopt;
  return StartDelayChoice{.ms = *ms};
}

LeadingOptions TakeLeadingOptions(std::vector<std::string>& args,
                                  const std::function<bool(const std::string&)>& fileExists) {
  LeadingOptions options;
  std::size_t taken = 0;
  auto noteDelay = [&options](std::string_view value, std::string_view written) {
    if (const auto delay = ParseDelayValue(value)) {
      options.delay = delay;
    } else if (options.badWord.empty()) {
      options.badWord = written;
    }
  };
  if (args.size() == 1 && args.front().starts_with('-') && fileExists(args.front())) {
    return options;
  }
  while (taken < args.size()) {
    const std::string& word = args[taken];
    if (!word.starts_with('-') || word == "-") break;
    ++taken;
    if (word == "--") break;
    if (word == "--help" || word == "-h") {
      options.request = CommandLineRequest::Help;
      break;
    }
    if (word == "--version") {
      options.request = CommandLineRequest::Version;
      break;
    }
    if (word == kNoConfigOption) {
      options.noConfig = true;
    } else if (word.starts_with(kDelayOption)) {
      noteDelay(std::string_view(word).substr(kDelayOption.size()), word);
    } else if (word == kDelayOptionAlone) {
      if (taken < args.size()) {
        noteDelay(args[taken], word + ' ' + args[taken]);
        ++taken;
      } else {
        noteDelay({}, word);
      }
    } else {
      options.unknownOption = word.substr(0, word.find('='));
      break;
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
    if (slot == "?") ShowUsage(kExitSuccess);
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
      ShowUsage(kExitUsage);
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
