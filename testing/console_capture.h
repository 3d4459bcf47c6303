// Captures what the program writes on its console during a test.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

#include "display/console.h"

namespace quelmo::testing {

class ConsoleCapture {
 public:
  explicit ConsoleCapture(bool isTerminal = false) { ConsoleSetOutput(text_, isTerminal); }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;
  ~ConsoleCapture() { ConsoleSetOutput(std::cout, false); }

  std::string Text() const { return text_.str(); }

 private:
  std::ostringstream text_;
};

}  // namespace quelmo::testing
