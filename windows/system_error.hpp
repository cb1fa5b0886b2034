#pragma once

#include <string>

#include "core/platform_failure.hpp"
#include "windows/windows_api.hpp"

namespace vesk3 {

// What the system says of an error code, without its closing line end.
inline std::string systemMessage(DWORD error) {
  char* text = nullptr;
  const DWORD length =
      ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length == 0 ? "error " + std::to_string(error) : std::string(text, length);
  if (text != nullptr) ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  return message;
}

// A refused call, named by what it was to do, with the system's word on why.
inline PlatformFailure systemFailure(const std::string& what, DWORD error = ::GetLastError()) {
  return PlatformFailure{what + ": " + systemMessage(error)};
}

}  // namespace vesk3
