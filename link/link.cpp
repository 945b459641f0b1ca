#include "link/link.h"

namespace devlink {

Link::Link(LinkTuning tuning, BackendFactory factory)
    : tuning_(std::move(tuning)),
      port_(
          tuning_, [this] { waiter_.EndAction(); }, std::move(factory)),
      waiter_(clock_, port_),
      reader_(clock_, tuning_, port_, waiter_) {}

bool Link::ReopenPort(PortState::Cause cause) {
    return port_.Reopen(choice_, cause);
}

void Link::ClosingBurst() {
    port_.SetReadTimeout(1);
    for (int i = 0; i < kBurstCount && !port_.WriteStalled(); ++i) {
        SendQuery(port_, kBurstQuery);
        clock_.WaitMs(tuning_.burstPauseMs);
    }
    // The port is released now rather than when the process ends, so a program started
    // next finds it free.
    port_.Close();
}

bool Link::DiscardBacklog(bool pollRunning) {
    if (pollRunning || !waiter_.PlotStop() || status().PendingBytes() <= kBacklogBytes)
        return false;
    port_.Purge();
    return true;
}

}  // namespace devlink
