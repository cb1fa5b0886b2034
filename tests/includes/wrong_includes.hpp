// Not built: what a file of a portable layer may include, and each kind of include it may not.
#include <unistd.h>
#include <windows.h>
#include <cstdint>
#include "codec/key_decoder.hpp"
#include "keyboard/pc_keyboard.hpp"
#include "posix/terminal.hpp"
#include "termios.h"
#include "windows/console.hpp"
