#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "bench/plotexport.h"

namespace bench {

// The last passes as their samples and recorded times (not pictures), so that each can be
// drawn again by the modes' own drawing and exported; stepped through back and forward.
//
// The area shows either the live picture (the running or last pass, or nothing after a
// view switch) or one recalled pass. Back from the live picture recalls the newest kept
// pass, or the one before it when the live picture is that pass; Forward past the newest
// has nothing further. A new pass returns to the live picture.
class PlotHistory {
  public:
    static constexpr std::size_t kCapacity = 50;

    struct Entry {
        PlotRecord record;
        int pass = 0;  // its number in its plot, from 1, as the status line says it
        std::uint64_t serial = 0;  // from 1, never used twice: who follows the history knows it
    };

    // Keeps a finished pass (the oldest goes beyond kCapacity) and shows it live. A record
    // without a sample is not kept.
    void Add(const PlotRecord& record, int pass);
    // A new pass has begun on the live picture.
    void Live() {
        recalled_.reset();
        liveIsNewest_ = false;
    }
    // The area was cleared (a view switch): the live picture holds no kept pass.
    void Cleared() { Live(); }

    // The pass to show after stepping; nullptr when there is none that way (nothing moves).
    const Entry* Back();
    const Entry* Forward();

    // Whether Back or Forward would move.
    bool CanBack() const;
    bool CanForward() const { return recalled_ && *recalled_ + 1 < entries_.size(); }

    // The recalled pass, or nullptr while the live picture shows.
    const Entry* shown() const;
    std::size_t size() const { return entries_.size(); }
    const Entry& at(std::size_t i) const { return entries_[i]; }  // 0: the oldest

  private:
    std::deque<Entry> entries_;
    std::uint64_t serial_ = 0;
    std::optional<std::size_t> recalled_;
    bool liveIsNewest_ = false;
};

}  // namespace bench
