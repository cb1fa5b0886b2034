// The check made before every statement, when nothing is due: what the
// sweep's busy loops and every print pay for it.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "events/timer_trap.hpp"

namespace {

std::atomic<long> allocations{0};

class NoTicks : public vesk3::TickSource {
 public:
  void attach(vesk3::TimerTrap&) override {}
  void detach() override {}
};

void EventCheckWhenNothingIsDue(benchmark::State& state) {
  vesk3::EventCheck events;
  NoTicks ticks;
  vesk3::TimerTrap trap{events, ticks};
  trap.switchOn();
  trap.arm(1, [] {});
  const long before = allocations.load();
  for (auto _ : state) {
    events.run();
    benchmark::ClobberMemory();
  }
  state.counters["allocations"] = static_cast<double>(allocations.load() - before);
}
BENCHMARK(EventCheckWhenNothingIsDue);

void TickRoutine(benchmark::State& state) {
  vesk3::EventCheck events;
  NoTicks ticks;
  vesk3::TimerTrap trap{events, ticks};
  trap.switchOn();
  trap.arm(1, [] {});
  for (auto _ : state) benchmark::DoNotOptimize(trap.onClockTick());
}
BENCHMARK(TickRoutine);

}  // namespace

// Counting replacements of the global allocation functions. GCC takes the
// free() of a pointer its own replaced new returned for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc{};
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

BENCHMARK_MAIN();
