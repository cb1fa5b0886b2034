/*
 * Builds the event, timer, screen, lifetime and keyboard objects as locals, hands them to the
 * script and returns its run's result.
 */
#include "title/title_program.hpp"

#include "events/event_check.hpp"
#include "events/key_poll.hpp"
#include "events/timer_trap.hpp"
#include "screen/text_screen.hpp"
#include "title/title_sequence.hpp"

namespace vesk3 {

ProgramResult runTitleProgram(const Platform& platform) {
  EventCheck events;
  TimerTrap timer(events, platform.ticks);
  TextScreen screen(platform.display, platform.standardOutput);
  ProgramLifetime lifetime({screen, timer, platform.keyboard, platform.wait, platform.standardInput,
                            platform.standardOutput, platform.console, platform.requests});
  // This link comes late because the lifetime needs the timer, which itself needs the event check.
  events.watch(lifetime);
  KeyPoll keyPoll(platform.keyboard, platform.standardInput, events, lifetime);
  // The script keeps references to these locals, so it is declared last and destroyed first.
  TitleSequence title({screen, events, timer, keyPoll, lifetime});
  return lifetime.run(title);
}

}  // namespace vesk3
