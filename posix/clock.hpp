#pragma once

#include <cstdint>

#include "platform/monotonic_clock.hpp"

namespace vesk3 {

// A poll() timeout that does not end before `leftNs` has passed: whole
// milliseconds rounded up, 0 for a time past, -1 for never.
int pollTimeoutMs(std::int64_t leftNs);

// The timeout of a wait for a deadline `leftNs` away. A system may end a
// poll late by a thousandth of its timeout (Linux does, to wake fewer
// times): the timeout is the one that this brings to the deadline, rounded
// up, so the wait ends less than a millisecond late. Where it ends early,
// the caller waits again for what is left.
int pollTimeoutTowards(std::int64_t leftNs);

}  // namespace vesk3
