#pragma once

#include "core/standard_input.hpp"
#include "core/standard_output.hpp"
#include "posix/terminal.hpp"

namespace vesk3 {

// Standard output as the process has it. It is the console only when it is
// the controlling terminal itself.
class ProcessStandardOutput : public StandardOutput {
 public:
  explicit ProcessStandardOutput(const Terminal& terminal);
  bool isConsole() const override { return isConsole_; }
  void write(std::string_view bytes) override;

 private:
  bool isConsole_;
};

class ProcessStandardInput : public StandardInput {
 public:
  explicit ProcessStandardInput(const Terminal& terminal);
  bool isConsole() const override { return isConsole_; }
  Read readByte() override;

 private:
  bool isConsole_;
};

}  // namespace vesk3
