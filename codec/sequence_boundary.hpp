#pragma once

#include <cstddef>
#include <string_view>

namespace vesk3 {

// The first position at or after `position` where a byte stream of control
// sequences, single controls and UTF-8 characters may be cut without
// splitting one of them; `bytes` starts at such a position.
std::size_t sequenceBoundaryFrom(std::string_view bytes, std::size_t position);

}  // namespace vesk3
