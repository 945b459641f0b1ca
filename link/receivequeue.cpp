/*
 * Keeps unread bytes in two stores under one mutex: queue_ from pos_ on, and handed_, a copy of
 * what the taker was given but has not confirmed. Append feeds one or the other depending on
 * whether an action owns the queue. The consuming reads of an action first pull handed_ back in
 * front, so bytes are read in arrival order. Running byte numbers let Took and the dropped
 * callback agree on what is still outstanding.
 */
#include "link/receivequeue.h"

#include <algorithm>

#include "link/portbackend.h"
#include "link/protocol.h"

namespace devlink {

namespace {
// Read bytes are erased from the front once this many lead and they are most of the queue.
constexpr qsizetype kCompactAt = 4096 * 4;
}  // namespace

void ReceiveQueue::SetHandOut(HandOut handOut) {
    const std::lock_guard lock(mutex_);
    // Waits for a callback in progress, so the old taker is not called once this returns.
    handOut_ = std::move(handOut);
}

void ReceiveQueue::Took(quint64 upTo) {
    const std::lock_guard lock(mutex_);
    if (upTo <= handedFrom_) return;
    // With handedFrom_ 100 and 50 bytes held, Took(120) erases 20 and moves the number to 120; a
    // larger upTo is capped at 150.
    const auto n = static_cast<qsizetype>(std::min<quint64>(upTo - handedFrom_, handed_.size()));
    handed_.erase(0, static_cast<std::size_t>(n));
    handedFrom_ += static_cast<quint64>(n);
}

void ReceiveQueue::HandOutLocked(const char* bytes, qsizetype n) {
    if (n <= 0) return;
    handed_.append(bytes, static_cast<std::size_t>(n));
    // Runs with mutex_ held, which is not recursive: the callback must not call back into this
    // queue.
    handOut_.bytes(QByteArrayView(bytes, n));
}

void ReceiveQueue::ReclaimLocked() {
    if (handed_.empty()) return;
    queue_ = handed_ + queue_.substr(static_cast<std::size_t>(pos_));
    pos_ = 0;
    // Numbers never go back, so a late Took for reclaimed bytes falls at or below handedFrom_ and
    // is ignored.
    handedFrom_ += handed_.size();
    handed_.clear();
    if (handOut_.dropped) handOut_.dropped(handedFrom_);
}

bool ReceiveQueue::Append(const char* bytes, qint64 n) {
    const std::lock_guard lock(mutex_);
    // Handed-out bytes use up the limit too, so a taker that never confirms cannot make handed_
    // grow without bound.
    const qint64 room = kUnreadLimit - (Queued() - pos_) - Handed();
    if (!actionOwns_ && handOut_.bytes) {
        HandOutLocked(bytes, static_cast<qsizetype>(std::min(n, std::max<qint64>(room, 0))));
        return true;
    }
    if (pos_ > 0 && pos_ == Queued()) {
        queue_.clear();
        pos_ = 0;
    } else if (pos_ > kCompactAt && pos_ * 2 > Queued()) {
        // Fewer than half the bytes move: at pos_ 20000 of 30000, only 10000 are shifted.
        queue_.erase(0, static_cast<std::size_t>(pos_));
        pos_ = 0;
    }
    if (room > 0) queue_.append(bytes, static_cast<std::size_t>(std::min(n, room)));
    return !actionOwns_;
}

void ReceiveQueue::ClearLocked() {
    queue_.clear();
    pos_ = 0;
}

void ReceiveQueue::Clear() {
    const std::lock_guard lock(mutex_);
    ClearLocked();
    if (handed_.empty()) return;
    handedFrom_ += handed_.size();
    handed_.clear();
    if (handOut_.dropped) handOut_.dropped(handedFrom_);
}

void ReceiveQueue::Count(PortBackend* device) {
    const std::lock_guard lock(mutex_);
    counted_ = device;
}

quint32 ReceiveQueue::PendingBytes() const {
    const std::lock_guard lock(mutex_);
    quint32 n = static_cast<quint32>(Queued() - pos_ + Handed());
    // Count takes the same lock, so after Count(nullptr) returns the old device is no longer
    // asked.
    if (counted_ != nullptr) n += counted_->Pending();
    return n;
}

QByteArray ReceiveQueue::TakeUnread(int max) {
    const std::lock_guard lock(mutex_);
    if (actionOwns_) return {};
    const qsizetype n = std::min<qsizetype>(max, Queued() - pos_);
    if (n <= 0) return {};
    const QByteArray out(queue_.data() + pos_, n);
    pos_ += n;
    return out;
}

void ReceiveQueue::SetActionOwns(bool owns) {
    const std::lock_guard lock(mutex_);
    actionOwns_ = owns;
    if (owns || !handOut_.bytes) return;
    HandOutLocked(queue_.data() + pos_, Queued() - pos_);
    // handed_ now holds these bytes; keeping them here would count them twice.
    ClearLocked();
}

LineScan::Taken ReceiveQueue::Scan(LineScan& line) {
    const std::lock_guard lock(mutex_);
    ReclaimLocked();
    const LineScan::Taken t = line.Scan(queue_.data() + pos_, Queued() - pos_);
    pos_ += t.took;
    if (pos_ == Queued()) ClearLocked();
    return t;
}

std::optional<unsigned char> ReceiveQueue::TakeByte() {
    const std::lock_guard lock(mutex_);
    ReclaimLocked();
    if (pos_ >= Queued()) return std::nullopt;
    // The cast keeps 0xFF as 255, distinct from ReadByteTimed's -1.
    return static_cast<unsigned char>(queue_[static_cast<std::size_t>(pos_++)]);
}

bool ReceiveQueue::HoldsLineEnd() const {
    const std::lock_guard lock(mutex_);
    return handed_.find('\n') != std::string::npos ||
           queue_.find('\n', static_cast<std::size_t>(pos_)) != std::string::npos;
}

std::optional<char> ReceiveQueue::LastByte() const {
    const std::lock_guard lock(mutex_);
    // Bytes in queue_ arrived after those in handed_, so they are checked first.
    if (pos_ < Queued()) return queue_.back();
    // Handed out and not taken yet: still unread, as in the queue.
    if (!handed_.empty()) return handed_.back();
    return std::nullopt;
}

ReceiveQueue::Dropped ReceiveQueue::DropLine() {
    const std::lock_guard lock(mutex_);
    ReclaimLocked();
    Dropped d;
    while (pos_ < Queued()) {
        d.any = true;
        if (queue_[static_cast<std::size_t>(pos_++)] == '\n') {
            d.lineEnd = true;
            break;
        }
    }
    return d;
}

}  // namespace devlink
