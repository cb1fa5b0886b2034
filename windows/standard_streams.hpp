#pragma once

#include <string_view>

#include "core/standard_input.hpp"
#include "core/standard_output.hpp"
#include "windows/console.hpp"

namespace vesk3 {

// Standard output as the process has it: the console itself, written in
// order with the display, or a file or pipe, which gets the bytes as they
// are (code page 437, CR LF line ends), with no translation of any kind.
class ProcessStandardOutput : public StandardOutput {
 public:
  explicit ProcessStandardOutput(Console& console);
  bool isConsole() const override { return isConsole_; }
  void write(std::string_view bytes) override;

 private:
  Console& console_;
  HANDLE handle_;
  bool isConsole_;
};

class ProcessStandardInput : public StandardInput {
 public:
  ProcessStandardInput();
  bool isConsole() const override { return isConsole_; }
  Read readByte() override;

 private:
  HANDLE handle_;
  bool isConsole_;
};

// True when the handle is a console's, not a file's or a pipe's.
bool isConsoleHandle(HANDLE handle);

}  // namespace vesk3
