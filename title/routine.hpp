#pragma once

#include <cstdint>
#include <new>

#include "core/run_time_error.hpp"
#include "events/event_check.hpp"
#include "events/program_lifetime.hpp"
#include "title/script_number.hpp"

namespace vesk3 {

// A statement's place in its routine, written beside it in the script and
// counted from 1 in the order the statements are written, so that an error
// report names the same statement however the source is laid out.
using StatementNumber = std::uint16_t;

// One numbered routine of the script. Each call runs one statement of it,
// preceded by the event check; an error the statement raises is reported
// with its location: the routine's number and the statement's number.
class Routine {
 public:
  Routine(EventCheck& events, ProgramLifetime& lifetime, std::uint16_t number)
      : events_(events), lifetime_(lifetime), number_(number) {}

  template <class Body>
  void operator()(StatementNumber statement, Body&& body) {
    events_.run();
    try {
      body();
    } catch (const RunTimeError& error) {
      lifetime_.raiseError(error.number, locate(statement));
    } catch (const std::bad_alloc&) {
      lifetime_.raiseError(static_cast<std::uint16_t>(ErrorNumber::OutOfStringSpace), locate(statement));
    }
  }

  // A test is a statement, and so is the action it takes; both are written
  // on one line of the script and share its number.
  template <class Test, class Action>
  void ifThen(StatementNumber statement, Test&& test, Action&& action) {
    bool taken = false;
    (*this)(statement, [&] { taken = test(); });
    if (taken) (*this)(statement, action);
  }

  // A counted loop: setting the counter (with the first test) is a
  // statement, and so is each closing step that adds 1 and tests again; the
  // loop's number names both, while the body's statements carry their own.
  template <class Body>
  void forLoop(StatementNumber statement, Single& counter, Single first, Single last, Body&& body) {
    bool again = false;
    (*this)(statement, [&] {
      counter = first;
      again = counter <= last;
    });
    while (again) {
      body();
      (*this)(statement, [&] {
        counter = counter + 1;
        again = counter <= last;
      });
    }
  }

 private:
  StatementLocation locate(StatementNumber statement) const { return {number_, statement}; }

  EventCheck& events_;
  ProgramLifetime& lifetime_;
  std::uint16_t number_;
};

}  // namespace vesk3
