#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "windows/windows_api.hpp"

namespace vesk3 {

// A standard handle may be missing (null) as well as invalid.
inline bool isUsable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// Writes all of `bytes`, a piece at a time; ERROR_SUCCESS, or the error that stopped it.
inline DWORD writeAll(HANDLE handle, std::string_view bytes) {
  constexpr std::size_t largestPiece = std::size_t{1} << 20;
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto piece = static_cast<DWORD>(std::min(bytes.size(), largestPiece));
    if (!::WriteFile(handle, bytes.data(), piece, &written, nullptr)) return ::GetLastError();
    // A write that takes nothing would never end the loop.
    if (written == 0) return ERROR_WRITE_FAULT;
    bytes.remove_prefix(written);
  }
  return ERROR_SUCCESS;
}

// A handle this program opened, closed when it goes.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~OwnedHandle() {
    if (isValid()) ::CloseHandle(handle_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;

  bool isValid() const { return isUsable(handle_); }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace vesk3
