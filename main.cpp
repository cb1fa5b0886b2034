// vesk3: the animated title screen. Reads the command line, then runs the
// title on the console through the operating-system layer that is built.

#include <cstddef>
#include <exception>
#include <string>

#include "codec/invocation.hpp"
#include "core/platform_failure.hpp"
#include "core/run_time_error.hpp"
#include "platform/platform.hpp"
#include "title/title_program.hpp"

namespace {

void tellStandardError(const std::string& what) {
  vesk3::os::writeToStandardStream(vesk3::os::StandardStream::Error, "vesk3: " + what + "\n");
}

// A help that cannot be written (`vesk3 --help > /dev/full`) is a failure too.
int answer(const vesk3::Invocation& invocation) {
  using vesk3::os::StandardStream;
  const vesk3::Answer answer = vesk3::answerTo(invocation, VESK3_VERSION);
  const StandardStream stream = answer.toStandardError ? StandardStream::Error : StandardStream::Output;
  const std::string failure = vesk3::os::writeToStandardStream(stream, answer.text);
  if (!failure.empty() && !answer.toStandardError) {
    tellStandardError("write to standard output: " + failure);
    return vesk3::exitStatusRefused;
  }
  return answer.exitStatus;
}

}  // namespace

int main(int argc, char** argv) {
  const char* const* arguments = argv;
  const std::size_t count = argc > 0 ? static_cast<std::size_t>(argc) - 1 : 0;
  const vesk3::Invocation invocation = vesk3::readArguments({arguments + (argc > 0 ? 1 : 0), count});
  if (invocation.request != vesk3::Request::RunTitle) return answer(invocation);
  try {
    const vesk3::ProgramResult result = vesk3::os::runOnConsole(vesk3::runTitleProgram);
    if (!result.failure.empty()) tellStandardError(result.failure);
    return result.exitStatus;
  } catch (const vesk3::PlatformFailure& failure) {
    // Refused before the run began (a wake-up pipe past the descriptor limit): the same status as during it.
    tellStandardError(failure.what());
    return vesk3::exitStatusRefused;
  } catch (const std::exception& broken) {
    // Only a broken invariant gets here; the destructors have put the console back.
    tellStandardError(broken.what());
  } catch (const vesk3::RunTimeError& error) {
    // A run-time error raised outside any statement has no report to go to.
    tellStandardError("run-time error " + std::to_string(error.number) + " outside the script");
  } catch (...) {
    tellStandardError("stopped by an unexpected failure");
  }
  return vesk3::exitStatusBroken;
}
