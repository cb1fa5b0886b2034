#pragma once

#include <string_view>

namespace vesk3 {

class StandardOutput {
 public:
  virtual ~StandardOutput() = default;
  // True only when standard output is the console device itself.
  virtual bool isConsole() const = 0;
  // Writes all of `bytes` unchanged or throws PlatformFailure.
  virtual void write(std::string_view bytes) = 0;
};

}  // namespace vesk3
