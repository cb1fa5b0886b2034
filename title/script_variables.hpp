#pragma once

#include "core/script_string.hpp"
#include "title/script_number.hpp"

namespace vesk3 {

// The script's variables, all in one place: shared by the intro, the tick
// phase and the tick handler, and all 0 or empty when the program starts.
// Naming: the script's variables and the art's strings and tables are
// spelt in PascalCase, as the script names them; every other name, the
// art's sizes and gaps included, is camelCase.
struct ScriptVariables {
  // The credit sweep.
  ScriptString CreditRow1;
  ScriptString CreditRow2;
  ScriptString CreditRow3;
  Single SweepColumn = 0;
  Single SweepColour = 0;
  Single DelayCount = 0;
  // The tick phase.
  Single BarColour = 0;
  Single CreditColour = 0;
  Single TickCount = 0;
  Single BarPhase = 0;
  ScriptString KeyText;
};

}  // namespace vesk3
