#pragma once

#include "platform/platform.hpp"

namespace vesk3 {

// The model and the script built on a platform's services, and one run of the title.
ProgramResult runTitleProgram(const Platform& platform);

}  // namespace vesk3
