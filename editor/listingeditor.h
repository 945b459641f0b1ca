#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <array>
#include <optional>

#include "editor/lines.h"

namespace editor {

// The program listing with its selection, the label table and the two editor counters,
// without any widget. The window shows lines() and selected() after every operation, also
// after one that ended in an error: every operation that
// raises (ConvertError or LabelRangeError) leaves the changes made before the failure in
// place, the way the error stopped it.
class ListingEditor {
  public:
    // Starts as at program start: the two markers with the end marker selected, the label
    // table initialised and both counters 0.
    ListingEditor();

    const QList<QByteArray>& lines() const { return lines_; }
    // -1 (none) or a line index.
    int selected() const { return selected_; }
    // Selection made by the user in the view. Values outside the lines mean "none".
    void setSelected(int index);
    // The top visible index the listing asked for at its last insertion (lines - 1; the view
    // limits it to its furthest scroll position). -1 when no insertion since the last reset.
    int topIndex() const { return topIndex_; }
    // Counts insertions, so the view knows when to scroll to topIndex().
    quint64 scrollSerial() const { return scrollSerial_; }

    std::array<quint8, 256>& labelAddress() { return labelAddress_; }
    const std::array<quint8, 256>& labelAddress() const { return labelAddress_; }
    qint32 instructionCount() const { return instructionCount_; }
    qint32 labelCounter() const { return labelCounter_; }

    // The two markers alone, end marker selected.
    void ResetListing();
    // Entries 0..239 := 0, 240..255 := their own index.
    void InitLabelTable();
    // instructionCount and labelCounter := 0.
    void ResetCounters();

    // Click of instruction button with this Tag (0..57). "Label L" writes the new label
    // number into texts.edit[5] and texts.edit[6]. A label number outside 0..255 (a jump
    // button's, or the one "Label L" would create) is refused with LabelRangeError before
    // anything changes.
    void PressButton(int tag, ParamTexts& texts);
    // Inserts above the selected line when that is not the start marker, counts, resolves.
    void ZeileEinfuegen(const QByteArray& line);
    // Recomputes label addresses and patches the jump lines. Label and jump lines whose
    // number is outside 0..255 are skipped (left as they are).
    void LabelKorrektur();
    // The label number of the first jump line the last completed resolution skipped for
    // being outside 0..255: such a line keeps whatever address digits it had.
    std::optional<qint32> skippedJumpLabel() const { return skippedJumpLabel_; }
    // Key press on the listing: only Delete (46) on a program line acts. True when it did.
    bool DeleteKey(int keyCode);
    // "New": markers alone, counters 0, Edit5 := "0", Edit6 := "1"; label table kept.
    void New(ParamTexts& texts);
    // A listing file's lines: reset listing and counters, drop lines of 0 or 1 bytes, insert
    // the rest above the end marker, then resolve labels (skipped when resolve is false, as
    // after a read that stopped on an I/O error).
    void LoadListing(const QList<QByteArray>& fileLines, bool resolve = true);
    // Puts back a state taken earlier (undo, redo, recovery) as it was: nothing is resolved.
    // Refused (false, nothing changes) when the lines lack their two markers. A selection
    // outside the lines means none.
    bool Restore(const QList<QByteArray>& lines, int selected,
                 const std::array<quint8, 256>& labelAddress, qint32 instructionCount,
                 qint32 labelCounter);

  private:
    QList<QByteArray> lines_;
    int selected_ = -1;
    int topIndex_ = -1;
    quint64 scrollSerial_ = 0;
    std::array<quint8, 256> labelAddress_{};
    qint32 instructionCount_ = 0;
    qint32 labelCounter_ = 0;
    std::optional<qint32> skippedJumpLabel_;
};

}  // namespace editor
