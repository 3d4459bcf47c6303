/*
 * Builds the --help text from fixed paragraphs and from lines generated out of the player option
 * table, the effect keyword table and the exit-code list, so that help follows those tables. The
 * parts go in this order: synopsis, options, configuration, effects, keys during play, exit codes
 * and the manual pointer.
 */
#include "app/help.h"

#include <string_view>

#include "app/command_line.h"
#include "play/effect_set.h"
#include "runtime/exit_code.h"
#include "runtime/option_table.h"

namespace quelmo {

namespace {

constexpr std::string_view kSynopsisAndOptions =
    "Usage: quelmo [--delay=MS | --delay MS | --delay=file] [--no-config] [--] FILE\n"
    "              [EFFECT ...]\n"
    "       quelmo --help | -h | --version\n"
    "\n"
    "Plays the FLIC animation FILE (FLI or FLC, 256 colours, any size up to 4096 x\n"
    "4096) in an endless loop, with visual effects. A FILE that is no file by that\n"
    "exact name is found without regard to letter case, and a file name without\n"
    "any \".\" gets \".FLI\".\n"
    "\n"
    "Options (in front of FILE; \"--\" ends them):\n";

constexpr std::string_view kConfiguration =
    "\n"
    "The configuration file $XDG_CONFIG_HOME/quelmo/quelmo.conf (else\n"
    "~/.config/quelmo/quelmo.conf) holds default options, written as on the command\n"
    "line (a line \"--delay=file\" plays every file at its own speed; # starts a\n"
    "comment). Options on the command line win.\n"
    "\n";

constexpr std::string_view kKeys =
    "\n"
    "Keys during play:\n"
    "  ESC         end play (closing the window does the same)\n"
    "  P           pause; P again goes on\n"
    "  SPACE       switch between full screen and the window\n"
    "  UP, DOWN    frame delay 1 ms shorter, longer\n"
    "  M, +        no delay: one frame each display refresh\n"
    "\n";

constexpr std::string_view kFurther =
    "\n"
    "The manual: man quelmo. Pictures and GIFs of a run: quelmo-render --help.\n";

// `text` padded with blanks to `width` columns (ASCII only).
std::string Padded(std::string text, std::size_t width) {
  // Longer text is kept whole rather than cut, so it runs into the next column.
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// The option table's lines, each text at the help column.
std::string OptionLines() {
  // Each option's description starts at this column after its shown form.
  constexpr std::size_t kHelpColumn = 26;
  std::string lines;
  for (const PlayerOptionRow& option : PlayerOptionTable()) {
    for (const PlayerOptionHelp& help : option.help) {
      // Rows with a single use leave their second entry empty, and that entry is skipped here.
      if (!help.shown.empty())
        lines += OptionHelpLines(std::string(help.shown), help.text, kHelpColumn);
    }
  }
  return lines;
}

}  // namespace

std::string HelpText() {
  std::string text(kSynopsisAndOptions);
  text += OptionLines();
  text += kConfiguration;
  text += "Effects (after FILE, in any letter case, with at most one prefix -, / or \\):\n";
  for (const EffectKeyword& effect : kEffectKeywords) {
    std::string names(effect.keyword);
    if (!effect.otherSpelling.empty()) names += ", " + std::string(effect.otherSpelling);
    // Two blanks plus a 23-column name field put every summary at column 25. For example, a
    // 9-character name gets 14 blanks.
    text += "  " + Padded(names, 23) + std::string(effect.summary) + '\n';
  }
  // This line describes the exclusion rules ParseCommandLine applies, in the same order.
  text += "INTV drops FLOATER; FULLSCREEN drops INTV and FLOATER.\n";
  text += kKeys;
  text += "Exit codes:\n" + ExitCodeList("  ");
  text += kFurther;
  return text;
}

}  // namespace quelmo
