// Command lines read from a table of options: finding a word's row, reading its value, and laying
// out synopses and help lists from the same rows, so that what a program takes and what it says
// it takes cannot part. A row type has `name`, `alias`, `value` (as a synopsis shows it),
// `forms` (a bit for each form of the program that takes it), `help` and `takes`.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/files.h"

namespace quelmo {

// How an option takes its value.
enum class OptionValue {
  None,       // takes none
  Next,       // the next word
  Joined,     // NAME=VALUE, or the next word
  NextIfGif,  // the next word when it ends in .gif, otherwise none
};

// The row `word` names (NAME, ALIAS or NAME=VALUE for a Joined one) among `forms`.
template <class Row>
const Row* FindOption(std::span<const Row> rows, std::string_view word, unsigned forms) {
  for (const Row& row : rows) {
    if ((row.forms & forms) == 0) continue;
    if (word == row.name || (!row.alias.empty() && word == row.alias)) return &row;
    if (row.takes == OptionValue::Joined && word.starts_with(row.name) &&
        word.size() > row.name.size() && word[row.name.size()] == '=')
      return &row;
  }
  return nullptr;
}

// The value of the option `args[at]` names by `row`, moving `at` past a value in the next word;
// `written` becomes the option as given ("--out DIR"), for messages. A message when the value is
// missing.
template <class Row>
std::optional<std::string> ReadOptionValue(const Row& row, const std::vector<std::string>& args,
                                           std::size_t& at, std::string& value,
                                           std::string& written) {
  const std::string& word = args[at];
  value.clear();
  written = word;
  if (row.takes == OptionValue::Joined && word.size() > row.name.size() && word != row.alias) {
    value = word.substr(row.name.size() + 1);
  } else if (row.takes == OptionValue::Next || row.takes == OptionValue::Joined) {
    if (at + 1 >= args.size()) return word + " needs a value";
    value = args[++at];
    written += " " + value;
  } else if (row.takes == OptionValue::NextIfGif && at + 1 < args.size() &&
             EndsWithIgnoringCase(args[at + 1], ".gif")) {
    value = args[++at];
    written += " " + value;
  }
  return std::nullopt;
}

// NAME VALUE, as a synopsis ("--delay=MS") and a help list ("-q, --quiet") show it.
template <class Row>
std::string OptionSpelling(const Row& row, bool withAlias) {
  std::string text = withAlias && !row.alias.empty()
                         ? std::string(row.name) + ", " + std::string(row.alias)
                         : std::string(row.name);
  if (row.value.empty()) return text;
  const bool optional = row.value.starts_with('[');
  const char* between = optional ? " " : row.takes == OptionValue::Joined ? "=" : " ";
  return text + between + std::string(row.value);
}

// Words laid out in lines of at most 79 columns, the first after `head`, the others under it.
std::string WrappedWords(const std::string& head, const std::vector<std::string>& words);

// One help line (or more) for an option: its spelling from column 3, its help from the column
// after `helpColumn` (after a long spelling on a line of its own), further help lines under it.
inline constexpr std::size_t kOptionHelpColumn = 21;
std::string OptionHelpLines(const std::string& spelling, std::string_view help,
                            std::size_t helpColumn = kOptionHelpColumn);

// The help lines of the rows `shown` keeps, in table order.
template <class Row, class Keep>
std::string OptionHelpList(std::span<const Row> rows, Keep shown) {
  std::string text;
  for (const Row& row : rows) {
    if (shown(row)) text += OptionHelpLines(OptionSpelling(row, true), row.help);
  }
  return text;
}

}  // namespace quelmo
