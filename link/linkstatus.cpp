/*
 * Keeps the port state and its observer under one mutex, so other threads read whole copies while
 * the port changes them.
 */
#include "link/linkstatus.h"

#include "link/receivequeue.h"

namespace devlink {

quint32 LinkStatus::PendingBytes() const {
    return queue_.PendingBytes();
}

PortState LinkStatus::State() const {
    const std::lock_guard lock(mutex_);
    return state_;
}

void LinkStatus::Update(const std::function<void(PortState&)>& change) {
    const std::lock_guard lock(mutex_);
    // Runs with the mutex held, so change must not call State(), which would lock it again.
    change(state_);
}

PortState LinkStatus::Stamp(PortState::Cause cause,
                            std::function<void(const PortState&)>& observer) {
    const std::lock_guard lock(mutex_);
    state_.cause = cause;
    state_.open = PortOpen();
    // Copied out so that Announce calls it after the lock is released, and the observer may call
    // State().
    observer = observer_;
    return state_;
}

void LinkStatus::SetObserver(std::function<void(const PortState&)> observer) {
    const std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

}  // namespace devlink
