#include "platform/framed_display.hpp"

#include <algorithm>

namespace vesk3 {

void FramedDisplay::present(const ScreenView& view) {
  latest_.emplace(view);
  changed_ = true;
  if (pacing_.frameDueAfterChange(clock_.nowNs())) sendFrame();
}

void FramedDisplay::bell() {
  sendFrame();
  ring();
}

void FramedDisplay::noteResized() { repaintDueNs_ = clock_.nowNs() + resizeSettleNs; }

void FramedDisplay::noteResumed() {
  if (repaintDueNs_ == never) repaintDueNs_ = clock_.nowNs();
}

// A repaint that has fallen due is taken here, so that the wait does not
// end at once again while a stalled device holds up its frame; one that
// fell due since the last frame ends the wait when the frame can go.
std::int64_t FramedDisplay::deadlineNs() {
  if (closed_ || paused_) return never;
  takeRepaintRequest();
  if (changed_ && latest_) return std::min(nextFrameChanceNs(clock_.nowNs()), repaintDueNs_);
  return repaintDueNs_;
}

// However many resizes came, the one repaint is at the size of the last.
void FramedDisplay::takeRepaintRequest() {
  collectRepaintRequests();
  if (repaintDueNs_ == never || clock_.nowNs() < repaintDueNs_) return;
  repaintDueNs_ = never;
  prepareFullRepaint();
  changed_ = true;
}

bool FramedDisplay::pauseDrawing() {
  if (closed_ || paused_) return false;
  paused_ = true;
  return true;
}

bool FramedDisplay::resumeDrawing() {
  if (!paused_) return false;
  paused_ = false;
  changed_ = true;
  return true;
}

void FramedDisplay::sendFrame() {
  if (paused_) return;
  pacing_.frameSent();
  // The frame waits for the device to take the last; it is tried again later.
  if (!readyForFrame()) {
    pacing_.holdFrom(clock_.nowNs());
    return;
  }
  takeRepaintRequest();
  if (!changed_ || !latest_) return;
  changed_ = false;
  paint(*latest_);
}

}  // namespace vesk3
