/*
 * Turns pairs of whole editor states into undo steps that hold just the lines that differ, and
 * rebuilds a full state from such a step plus the lines the listing has now. CaptureState takes
 * the states, Record cuts away the common start and end, and Undo or Redo hand back a state that
 * RestoreListing can put in. The cursor divides the steps into those to undo and those to redo.
 * Because a step is only a difference, the caller must pass the current lines, and a mismatch ends
 * the history.
 */
#include "editor/listinghistory.h"

#include <algorithm>

#include "editor/listingeditor.h"

namespace editor {

namespace {

// What a kept line costs beyond its bytes: its entry in the list and its block's header.
constexpr qsizetype kLineOverhead = 48;

qsizetype LinesCost(const QList<QByteArray>& lines) {
    qsizetype cost = 0;
    for (const QByteArray& line : lines) cost += line.size() + kLineOverhead;
    return cost;
}

qsizetype StateCost(const ListingState& s) {
    // A QString takes two bytes per UTF-16 unit. The fixed fields, label table included, are
    // counted through sizeof(Step) in Record.
    return LinesCost(s.lines) + s.edit5.size() + s.edit6.size() + s.programFileName.size() * 2;
}

}  // namespace

ListingState CaptureState(const ListingEditor& listing, const QByteArray& edit5,
                          const QByteArray& edit6, const QString& programFileName) {
    return {listing.lines(),
            listing.selected(),
            listing.labelAddress(),
            listing.instructionCount(),
            listing.labelCounter(),
            edit5,
            edit6,
            programFileName};
}

// The texts of Edit5 and Edit6 and the file name are not put back here; they remain for the
// caller.
bool RestoreListing(ListingEditor& listing, const ListingState& state) {
    return listing.Restore(state.lines, state.selected, state.labelAddress, state.instructionCount,
                           state.labelCounter);
}

bool ListingHistory::Record(const ListingState& before, const ListingState& after) {
    const QList<QByteArray>& a = before.lines;
    const QList<QByteArray>& b = after.lines;
    if (a == b) return false;

    const qsizetype shorter = std::min(a.size(), b.size());
    qsizetype prefix = 0;
    while (prefix < shorter && a[prefix] == b[prefix]) ++prefix;
    qsizetype suffix = 0;
    // The common end may not reach into the common start. When S,A,E becomes S,A,A,E the prefix is
    // 2; without the limit the suffix would also be 2, and the three old lines would be counted as
    // four.
    while (suffix < shorter - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
        ++suffix;

    Step step;
    step.prefix = prefix;
    step.suffix = suffix;
    step.before = before;
    step.after = after;
    // When S,A,B,E becomes S,A,X,B,E, prefix and suffix are both 2, so the old stretch is empty
    // and the new one is X.
    step.before.lines = a.mid(prefix, a.size() - prefix - suffix);
    step.after.lines = b.mid(prefix, b.size() - prefix - suffix);
    step.cost =
        static_cast<qsizetype>(sizeof(Step)) + StateCost(step.before) + StateCost(step.after);

    // Steps from the cursor on start from lines this change has replaced, so they could not be
    // redone.
    while (steps_.size() > cursor_) {
        bytes_ -= steps_.back().cost;
        steps_.pop_back();
    }
    bytes_ += step.cost;
    steps_.push_back(std::move(step));
    cursor_ = steps_.size();
    while (bytes_ > budget_ && steps_.size() > 1) {
        bytes_ -= steps_.front().cost;
        steps_.pop_front();
        // The cursor is an index, so it moves down with every step taken from the front; here it
        // stays equal to the number of steps.
        --cursor_;
    }
    return true;
}

std::optional<ListingState> ListingHistory::Rebuild(const QList<QByteArray>& currentLines,
                                                    const Step& step, const ListingState& from,
                                                    const ListingState& to) {
    // The step can vouch for the total length and its own stretch, so these are what is compared.
    // The length test also keeps the indexing below within the list.
    const qsizetype middle = from.lines.size();
    if (currentLines.size() != step.prefix + middle + step.suffix) return std::nullopt;
    for (qsizetype i = 0; i < middle; ++i) {
        if (currentLines[step.prefix + i] != from.lines[i]) return std::nullopt;
    }
    ListingState state = to;
    // Undoing the X above: two lines from the start, nothing from the step, then the last two,
    // which gives S,A,B,E again.
    state.lines = currentLines.mid(0, step.prefix);
    state.lines += to.lines;
    state.lines += currentLines.mid(currentLines.size() - step.suffix);
    return state;
}

std::optional<ListingState> ListingHistory::Undo(const QList<QByteArray>& currentLines) {
    if (!canUndo()) return std::nullopt;
    const Step& step = steps_[cursor_ - 1];
    // Undo goes from the step's after to its before, Redo the other way round. The cursor moves
    // only once the rebuild has succeeded.
    auto state = Rebuild(currentLines, step, step.after, step.before);
    if (!state) {
        // This destroys the step that the reference above points to, so nothing may use it from
        // here on.
        Clear();
        return std::nullopt;
    }
    --cursor_;
    return state;
}

std::optional<ListingState> ListingHistory::Redo(const QList<QByteArray>& currentLines) {
    if (!canRedo()) return std::nullopt;
    const Step& step = steps_[cursor_];
    auto state = Rebuild(currentLines, step, step.before, step.after);
    if (!state) {
        Clear();
        return std::nullopt;
    }
    ++cursor_;
    return state;
}

void ListingHistory::Clear() {
    steps_.clear();
    cursor_ = 0;
    bytes_ = 0;
}

}  // namespace editor
