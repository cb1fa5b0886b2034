#pragma once

namespace vesk3 {

// What the system asks of the program from outside while it runs: on a
// terminal, the signals whose default is to end or to stop a process. They
// come at any moment and are acted on in normal code, at the check before a
// statement and after each wait, so that every end takes the one way out.
class OutsideRequests {
 public:
  virtual ~OutsideRequests() = default;
  // An end has been asked for; it stays asked for until the process ends.
  virtual bool endRequested() const = 0;
  // Serves a stop if one has been asked for: the console is put back, the
  // program stops until it is resumed, then takes the console over again.
  virtual void stopIfRequested() = 0;
};

}  // namespace vesk3
