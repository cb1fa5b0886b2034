#include "windows/standard_streams.hpp"

#include <algorithm>

#include "windows/system_error.hpp"

namespace vesk3 {

bool isConsoleHandle(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

ProcessStandardOutput::ProcessStandardOutput(Console& console)
    : console_(console), handle_(::GetStdHandle(STD_OUTPUT_HANDLE)), isConsole_(isConsoleHandle(handle_)) {}

void ProcessStandardOutput::write(std::string_view bytes) {
  if (isConsole_) {
    console_.write(bytes);
    return;
  }
  if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) {
    throw PlatformFailure{"write to standard output: the process has none"};
  }
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    if (!::WriteFile(handle_, bytes.data(), piece, &written, nullptr)) throw systemFailure("write to standard output");
    bytes.remove_prefix(written);
  }
}

ProcessStandardInput::ProcessStandardInput()
    : handle_(::GetStdHandle(STD_INPUT_HANDLE)), isConsole_(isConsoleHandle(handle_)) {}

StandardInput::Read ProcessStandardInput::readByte() {
  // A process without standard input has no bytes to give: it ends like an empty one.
  if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) return {Status::EndOfInput};
  unsigned char byte = 0;
  DWORD count = 0;
  if (::ReadFile(handle_, &byte, 1, &count, nullptr)) {
    return count == 1 ? Read{Status::Byte, byte} : Read{Status::EndOfInput};
  }
  // The writer of a pipe has closed it: the input has ended.
  const DWORD error = ::GetLastError();
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return {Status::EndOfInput};
  return {Status::Failed, 0, systemFailure("read standard input", error).what()};
}

}  // namespace vesk3
