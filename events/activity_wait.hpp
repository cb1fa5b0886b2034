#pragma once

namespace vesk3 {

// The program's one sleep, which the operating-system layer makes: until
// input arrives, a signal or a wake-up comes, or the earliest of the layer's
// own deadlines falls due (a tick that ends a period, a key's timeout, a
// repaint); it may return early.
class ActivityWait {
 public:
  virtual ~ActivityWait() = default;
  virtual void waitForActivity() = 0;
};

}  // namespace vesk3
