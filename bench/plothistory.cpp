/*
 * Keeps finished passes in a bounded queue, oldest first, and steps through them by index.
 * recalled_ holds the index on show and is empty for the live picture; liveIsNewest_ tells whether
 * that picture is already the last entry.
 */
#include "bench/plothistory.h"

namespace bench {

void PlotHistory::Add(const PlotRecord& record, int pass) {
    // Must go before the queue changes, since pop_front shifts the index of each entry left.
    recalled_.reset();
    if (!record.mode() || record.samples().empty()) {
        liveIsNewest_ = false;
        return;
    }
    entries_.push_back({record, pass, ++serial_});
    if (entries_.size() > kCapacity) entries_.pop_front();
    liveIsNewest_ = true;
}

bool PlotHistory::CanBack() const {
    if (recalled_) return *recalled_ > 0;
    return entries_.size() >= (liveIsNewest_ ? 2u : 1u);
}

const PlotHistory::Entry* PlotHistory::Back() {
    std::size_t to = 0;
    if (recalled_) {
        if (*recalled_ == 0) return nullptr;
        to = *recalled_ - 1;
    } else {
        // With three entries, Back goes to index 1 if the live picture is the newest entry,
        // otherwise to index 2.
        const std::size_t skip = liveIsNewest_ ? 2 : 1;
        if (entries_.size() < skip) return nullptr;
        to = entries_.size() - skip;
    }
    recalled_ = to;
    return &entries_[to];
}

const PlotHistory::Entry* PlotHistory::Forward() {
    if (!recalled_ || *recalled_ + 1 >= entries_.size()) return nullptr;
    recalled_ = *recalled_ + 1;
    return &entries_[*recalled_];
}

const PlotHistory::Entry* PlotHistory::shown() const {
    return recalled_ ? &entries_[*recalled_] : nullptr;
}

}  // namespace bench
