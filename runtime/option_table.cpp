/*
 * Lays out help text: WrappedWords fills lines up to column 79 under a head, and OptionHelpLines
 * sets an option's spelling beside its help.
 */
#include "runtime/option_table.h"

namespace quelmo {

std::string WrappedWords(const std::string& head, const std::vector<std::string>& words) {
  constexpr std::size_t kWidest = 79;
  const std::string indent(head.size(), ' ');
  std::string text = head;
  std::size_t column = head.size();
  bool first = true;
  for (const std::string& word : words) {
    // A word that would pass column 79 starts a new line, but the first word of a line always goes
    // in whole, even if it is longer.
    if (!first && column + 1 + word.size() > kWidest) {
      text += "\n" + indent;
      column = indent.size();
      first = true;
    }
    if (!first) {
      text += ' ';
      ++column;
    }
    text += word;
    column += word.size();
    first = false;
  }
  return text + '\n';
}

std::string OptionHelpLines(const std::string& spelling, std::string_view help,
                            std::size_t helpColumn) {
  std::string text;
  std::string line = "  " + spelling;
  // With helpColumn 21, "  --output-directory DIR" (24 columns) gets a line of its own.
  if (line.size() + 1 > helpColumn) {
    text += line + '\n';
    line.clear();
  }
  line.resize(helpColumn, ' ');
  // Each newline in `help` starts another line, indented to helpColumn.
  for (std::size_t end; (end = help.find('\n')) != std::string_view::npos;) {
    text += line + std::string(help.substr(0, end)) + '\n';
    help.remove_prefix(end + 1);
    line.assign(helpColumn, ' ');
  }
  return text + line + std::string(help) + '\n';
}

}  // namespace quelmo
