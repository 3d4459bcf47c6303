#include "app/command_line.h"

#include <array>
#include <utility>

#include "app/usage.h"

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

constexpr std::array<std::string_view, 7> kEffectNameTable = {
    "FULLSCREEN", "PIXELLATE", "FLOATER", "GHOSTLY", "INTV", "NEGATIVE", "FLASHING"};

// The order in which the mapping pass compares a slot with the keywords.
constexpr std::array<std::pair<std::string_view, Effect>, 7> kKeywordEffects = {{
    {"PIXELLATE", Effect::Pixellate},
    {"NEGATIVE", Effect::Negative},
    {"GHOSTLY", Effect::Ghostly},
    {"INTV", Effect::Intv},
    {"FLOATER", Effect::Floater},
    {"FULLSCREEN", Effect::FullScreen},
    {"FLASHING", Effect::Flashing},
}};

}  // namespace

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
  for (std::string& slot : slots) {
    bool valid = slot.empty();
    for (std::string_view name : kEffectNameTable) {
      if (slot == "PIXELLATED") slot.erase(9, 1);
      if (slot == name) valid = true;
    }
    if (!valid) ShowUsage();
  }

  // Mapping pass.
  effects = EffectSet{};
  for (const std::string& slot : slots) {
    for (const auto& [keyword, effect] : kKeywordEffects) {
      if (slot == keyword) effects.Add(effect);
    }
  }

  // Exclusion rules.
  if (effects.Has(Effect::Intv)) effects.Remove(Effect::Floater);
  if (effects.Has(Effect::FullScreen)) effects.Remove(Effect::Intv);
  if (effects.Has(Effect::FullScreen)) effects.Remove(Effect::Floater);
}

}  // namespace quelmo
