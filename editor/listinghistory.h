#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <array>
#include <deque>
#include <optional>

namespace editor {

class ListingEditor;

// Everything one undo step puts back: the listing with its selection, the label table and
// the counters, the texts of Edit5 and Edit6 (which "Label L" and "New" set), and the
// remembered program file name (which "Open" sets, and "Save" offers).
struct ListingState {
    QList<QByteArray> lines;
    int selected = -1;
    std::array<quint8, 256> labelAddress{};
    qint32 instructionCount = 0;
    qint32 labelCounter = 0;
    QByteArray edit5;
    QByteArray edit6;
    QString programFileName;

    friend bool operator==(const ListingState&, const ListingState&) = default;
};

ListingState CaptureState(const ListingEditor& listing, const QByteArray& edit5,
                          const QByteArray& edit6, const QString& programFileName);
// The listing's part of the state; false (nothing changed) when its lines lack the markers.
bool RestoreListing(ListingEditor& listing, const ListingState& state);

// Undo and redo over whole states. A step keeps the other fields whole (a few hundred
// bytes) but of the lines only the stretch that changed, so a press in a long listing costs
// the line it inserted, not the listing. The steps together stay within a byte budget: the
// oldest go first; the newest step is kept whatever its size, so the last change (an "Open"
// over a large listing) can always be undone.
class ListingHistory {
  public:
    static constexpr qsizetype kDefaultBudgetBytes = 4 * 1024 * 1024;

    explicit ListingHistory(qsizetype budgetBytes = kDefaultBudgetBytes) : budget_(budgetBytes) {}

    // One step from before to after, when their lines differ; a change that leaves the lines
    // as they were (a press that inserted nothing) makes none. A new step drops the steps
    // that could be redone. True when a step was made.
    bool Record(const ListingState& before, const ListingState& after);

    bool canUndo() const { return cursor_ > 0; }
    bool canRedo() const { return cursor_ < steps_.size(); }
    // The state before the newest step, built on the lines the listing has now (those after
    // that step). nullopt when there is nothing to undo, or when the lines are not those the
    // step left (then the history is of no use and is cleared).
    std::optional<ListingState> Undo(const QList<QByteArray>& currentLines);
    // The state after the step last undone, likewise.
    std::optional<ListingState> Redo(const QList<QByteArray>& currentLines);

    void Clear();
    qsizetype steps() const { return static_cast<qsizetype>(steps_.size()); }
    qsizetype bytes() const { return bytes_; }

  private:
    struct Step {
        qsizetype prefix = 0;  // lines the same at the start
        qsizetype suffix = 0;  // and at the end
        ListingState before;   // with only the changed stretch of lines
        ListingState after;
        qsizetype cost = 0;
    };
    static std::optional<ListingState> Rebuild(const QList<QByteArray>& currentLines,
                                               const Step& step, const ListingState& from,
                                               const ListingState& to);

    qsizetype budget_;
    std::deque<Step> steps_;
    size_t cursor_ = 0;  // steps before it can be undone, from it on redone
    qsizetype bytes_ = 0;
};

}  // namespace editor
