#pragma once

#include <cstdint>
#include <new>

#include "core/run_time_error.hpp"
#include "events/event_check.hpp"
#include "events/program_lifetime.hpp"
#include "title/script_number.hpp"

namespace vesk3 {

// The line a statement is written on. Both compilers evaluate __builtin_LINE()
// as a default argument where the call stands, and clang 14 with libstdc++
// has no std::source_location.
using SourceLine = unsigned;

// One numbered routine of the script. Each call runs one statement of it,
// preceded by the event check; an error the statement raises is reported
// with its location: the routine's number and the statement's source line.
class Routine {
 public:
  Routine(EventCheck& events, ProgramLifetime& lifetime, std::uint16_t number)
      : events_(events), lifetime_(lifetime), number_(number) {}

  template <class Body>
  void operator()(Body&& body, SourceLine where = __builtin_LINE()) {
    events_.run();
    try {
      body();
    } catch (const RunTimeError& error) {
      lifetime_.raiseError(error.number, locate(where));
    } catch (const std::bad_alloc&) {
      lifetime_.raiseError(static_cast<std::uint16_t>(ErrorNumber::OutOfStringSpace), locate(where));
    }
  }

  // A test is a statement, and so is the action it takes.
  template <class Test, class Action>
  void ifThen(Test&& test, Action&& action,
              SourceLine where = __builtin_LINE()) {
    bool taken = false;
    (*this)([&] { taken = test(); }, where);
    if (taken) (*this)(action, where);
  }

  // A counted loop: setting the counter (with the first test) is a
  // statement, and so is each closing step that adds 1 and tests again.
  template <class Body>
  void forLoop(Single& counter, Single first, Single last, Body&& body,
               SourceLine where = __builtin_LINE()) {
    bool again = false;
    (*this)([&] {
      counter = first;
      again = counter <= last;
    }, where);
    while (again) {
      body();
      (*this)([&] {
        counter = counter + 1;
        again = counter <= last;
      }, where);
    }
  }

 private:
  StatementLocation locate(SourceLine where) const {
    return {number_, static_cast<std::uint16_t>(where)};
  }

  EventCheck& events_;
  ProgramLifetime& lifetime_;
  std::uint16_t number_;
};

}  // namespace vesk3
