/*
 * Parses the player's command line in two stages. TakeLeadingOptions strips the option words in
 * front of the file name using the kPlayerOptions table, and each row's apply function writes into
 * a LeadingOptions record that the caller inspects afterwards. The same table also feeds the help
 * text through PlayerOptionTable. ParseCommandLine then reads what is left: it stores the
 * upper-cased file name in the shared FileName and turns the keywords after it into an EffectSet
 * through store, validation, mapping and exclusion passes, in that order.
 */
#include "app/command_line.h"

#include <algorithm>
#include <array>
#include <utility>

#include "app/usage.h"
#include "flic/flic_file.h"
#include "runtime/runtime.h"
#include "runtime/whole_number.h"

namespace quelmo {

std::string FileName;

namespace {

// Each keyword is cut to this many characters after trimming. The cut comes before the prefix is
// removed, so "-" plus a 12-letter word keeps only 11 letters.
constexpr std::size_t kKeywordSlotLength = 12;

// --delay with its value in the next word.
constexpr std::string_view kDelayOptionAlone = kDelayOption.substr(0, kDelayOption.size() - 1);

// Trims only these five character codes; any other control character stays part of the word.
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

// "file" must match exactly and is checked before any number, so "FILE" goes to WholeNumberIn like
// any other value.
std::optional<StartDelayChoice> ParseDelayValue(std::string_view value) {
  if (value == "file") return StartDelayChoice{.fromFile = true};
  const std::optional<int> ms = WholeNumberIn(value, 0, kMaxFrameDelayMs);
  if (!ms) return std::nullopt;
  return StartDelayChoice{.ms = *ms};
}

namespace {

// A later valid value replaces an earlier one, and a bad value leaves an earlier good delay in
// place. Only the first bad word is kept for the message.
void Delay(LeadingOptions& options, std::string_view value, std::string_view written) {
  if (const auto delay = ParseDelayValue(value)) {
    options.delay = delay;
  } else if (options.badWord.empty()) {
    options.badWord = written;
  }
}

void NoConfig(LeadingOptions& options, std::string_view, std::string_view) {
  options.noConfig = true;
}

void Help(LeadingOptions& options, std::string_view, std::string_view) {
  options.request = CommandLineRequest::Help;
}

void Version(LeadingOptions& options, std::string_view, std::string_view) {
  options.request = CommandLineRequest::Version;
}

// The table order is both the --help order and the search order. A row given one help entry leaves
// the second one empty, and help output skips empty entries.
constexpr std::array kPlayerOptions = {
    PlayerOptionRow{kDelayOptionAlone,
                    "",
                    true,
                    Delay,
                    {{{"--delay=MS, --delay MS",
                       "start at a frame delay of MS milliseconds (0 to 3000)\ninstead of 25 (0 "
                       "with FLOATER)"},
                      {"--delay=file", "start at the speed the file was made for"}}}},
    PlayerOptionRow{kNoConfigOption,
                    "",
                    false,
                    NoConfig,
                    {{{"--no-config", "leave the configuration file unread"}}}},
    PlayerOptionRow{"--help", "-h", false, Help, {{{"-h, --help", "print this help and end"}}}},
    PlayerOptionRow{
        "--version", "", false, Version, {{{"--version", "print the version and end"}}}},
};

}  // namespace

std::span<const PlayerOptionRow> PlayerOptionTable() {
  return kPlayerOptions;
}

LeadingOptions TakeLeadingOptions(std::vector<std::string>& args,
                                  const std::function<bool(const std::string&)>& fileExists) {
  LeadingOptions options;
  std::size_t taken = 0;
  // A lone argument such as "-h" that names an existing file is that file, so nothing is taken.
  if (args.size() == 1 && args.front().starts_with('-') && fileExists(args.front())) {
    return options;
  }
  // The loop ends as soon as --help or --version sets the request, which leaves the remaining
  // words unread.
  while (taken < args.size() && options.request == CommandLineRequest::Play) {
    const std::string& word = args[taken];
    // A word not starting with "-", or "-" alone, is FILE. The loop breaks before counting it, so
    // it stays in args.
    if (!word.starts_with('-') || word == "-") break;
    ++taken;
    // "--" is counted as taken, so it is removed and the next word becomes FILE.
    if (word == "--") break;
    // The name is the text before any "=", for example "--delay=25" gives "--delay". A word
    // without "=" is its own name.
    const std::string_view name = std::string_view(word).substr(0, word.find('='));
    const auto row = std::find_if(
        kPlayerOptions.begin(), kPlayerOptions.end(), [&](const PlayerOptionRow& option) {
          return name == option.name || (!option.alias.empty() && name == option.alias);
        });
    // An option without a value is written alone.
    if (row == kPlayerOptions.end() || (!row->takesValue && name != word)) {
      options.unknownOption = name;
      break;
    }
    if (!row->takesValue) {
      row->apply(options, {}, word);
    } else if (name != word) {
      // For "--delay=25" the name has 7 characters, so the value starts at 8 and is "25".
      row->apply(options, std::string_view(word).substr(name.size() + 1), word);
    } else if (taken < args.size()) {
      // The next word is consumed as the value, and the message form reads "--delay 25".
      row->apply(options, args[taken], word + ' ' + args[taken]);
      ++taken;
    } else {
      // With no word left, apply receives an empty value, which Delay sends to ParseDelayValue
      // like any other.
      row->apply(options, {}, word);
    }
  }
  // Only the taken words are removed, so args starts at FILE, or is empty.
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
  // args.at throws when args is empty, so at least the file word is required.
  FileName = UpperCase(args.at(0));

  // Store pass: every keyword after the file name gets a slot, however many there are.
  std::vector<std::string> slots;
  for (std::size_t k = 1; k < args.size(); ++k) {
    // Upper-casing and trimming happen before the cut, so " fullscreen\r" is compared as
    // "FULLSCREEN".
    std::string slot = TrimLeft(TrimRight(UpperCase(args[k]))).substr(0, kKeywordSlotLength);
    // Only one prefix character is removed. "--X" is compared as "-X", and "-" alone becomes
    // empty.
    if (!slot.empty() && InPrefixSet(slot.front())) slot.erase(0, 1);
    // "?" is checked while storing, so it shows the usage even when an earlier keyword is unknown.
    if (slot == "?") ShowUsage(kExitSuccess);
    slots.push_back(std::move(slot));
  }

  // Validation pass.
  for (std::size_t k = 0; k < slots.size(); ++k) {
    std::string& slot = slots[k];
    // An empty slot, such as a word made only of trimmed characters, is accepted and adds no
    // effect.
    bool valid = slot.empty();
    for (const EffectKeyword& name : kEffectKeywords) {
      // An alternative spelling is rewritten to its keyword in place, so the mapping pass compares
      // keywords only.
      if (!name.otherSpelling.empty() && slot == name.otherSpelling) slot = name.keyword;
      if (slot == name.keyword) valid = true;
    }
    if (!valid) {
      // Slots start at args[1], so args[k + 1] is the word as the user typed it.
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
