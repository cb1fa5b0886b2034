#pragma once

namespace vesk3 {

struct TerminalSize {
  int rows;
  int columns;
};

}  // namespace vesk3
