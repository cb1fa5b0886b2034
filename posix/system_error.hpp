#pragma once

#include <cerrno>
#include <cstring>
#include <string>

#include "core/platform_failure.hpp"

namespace vesk3 {

// "what: the system's text for errno", for a call the system refused.
inline PlatformFailure systemFailure(const std::string& what, int error = errno) {
  return PlatformFailure{what + ": " + std::strerror(error)};
}

}  // namespace vesk3
