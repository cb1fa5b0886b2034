#pragma once

#include <stdexcept>
#include <string>

namespace vesk3 {

// A read or write that the system refused (a closed pipe, a full device, a
// terminal that hung up). The program ends cleanly and says what failed; it
// is never reported as success.
class PlatformFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vesk3
