#include "windows/standard_streams.hpp"

#include "windows/handle.hpp"
#include "windows/system_error.hpp"

namespace vesk3 {

bool isConsoleHandle(HANDLE handle) {
  DWORD mode = 0;
  return isUsable(handle) && ::GetConsoleMode(handle, &mode) != 0;
}

ProcessStandardOutput::ProcessStandardOutput(Console& console)
    : console_(console), handle_(::GetStdHandle(STD_OUTPUT_HANDLE)), isConsole_(isConsoleHandle(handle_)) {}

void ProcessStandardOutput::write(std::string_view bytes) {
  if (isConsole_) {
    console_.write(bytes);
    return;
  }
  if (!isUsable(handle_)) throw PlatformFailure{"write to standard output: the process has none"};
  const DWORD error = writeAll(handle_, bytes);
  if (error != ERROR_SUCCESS) throw systemFailure("write to standard output", error);
}

ProcessStandardInput::ProcessStandardInput()
    : handle_(::GetStdHandle(STD_INPUT_HANDLE)), isConsole_(isConsoleHandle(handle_)) {}

StandardInput::Read ProcessStandardInput::readByte() {
  // A process without standard input has no bytes to give: it ends like an empty one.
  if (!isUsable(handle_)) return {Status::EndOfInput};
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
