/*
 * Keeps a program listing between its two markers and keeps its jump lines in step with the label
 * lines they name. A button press becomes one line of text put in above the selection. Insertion,
 * deletion and a resolving load end in LabelKorrektur, which derives the label table from the
 * lines and writes the addresses back into the jumps. BuildInstructionLine is given that same
 * table, so a new jump can start from the addresses last found. Restore instead takes lines and
 * table as a pair that already match.
 */
#include "editor/listingeditor.h"

#include "editor/instructiontable.h"
#include "editor/numbers.h"

namespace editor {

namespace {

bool InLabelRange(qint32 k) {
    return k >= 0 && k <= 255;
}

}  // namespace

ListingEditor::ListingEditor() {
    ResetListing();
    InitLabelTable();
    ResetCounters();
}

void ListingEditor::setSelected(int index) {
    const int s = index >= 0 && index < lines_.size() ? index : -1;
    if (s == selected_) return;
    selected_ = s;
}

void ListingEditor::ResetListing() {
    lines_ = {kStartMarker, kEndMarker};
    skippedJumpLabel_.reset();
    selected_ = 1;
    topIndex_ = -1;
}

void ListingEditor::InitLabelTable() {
    for (int k = 0; k < 256; ++k) labelAddress_[k] = k >= 240 ? static_cast<quint8>(k) : 0;
}

void ListingEditor::ResetCounters() {
    instructionCount_ = 0;
    labelCounter_ = 0;
}

void ListingEditor::PressButton(int tag, ParamTexts& texts) {
    if (tag < 0 || tag >= kInstructionRows) return;
    if (tag == kLabelRow) {
        // The mask leaves 0..65535, so n is 1..65536 and label 0 is not made here. A 254 in
        // edit[5] gives label 255; a 255 gives 256, which is refused.
        const qint32 n = (ParseNumber(texts.edit[5]) & 0xFFFF) + 1;
        // Refused before anything changes: label n has no table entry.
        if (!InLabelRange(n)) throw LabelRangeError(n);
        labelCounter_ = n;
        texts.edit[5] = QByteArray::number(n);
        texts.edit[6] = QByteArray::number(n);
        ZeileEinfuegen(MakeLabelLine(n));
        // ZeileEinfuegen counts whatever line it is given, but a label line takes no program
        // address, so its one is taken back. The remark branch does the same.
        instructionCount_ -= 1;
        // Provisional address until a resolution finds the label line.
        labelAddress_[static_cast<size_t>(n)] = static_cast<quint8>(instructionCount_ & 0xFF);
        return;
    }
    if (tag == kRemarkRow) {
        ZeileEinfuegen(MakeRemarkLine(texts.edit[7]));
        instructionCount_ -= 1;
        return;
    }
    ZeileEinfuegen(BuildInstructionLine(tag, texts, labelAddress_));
}

void ListingEditor::ZeileEinfuegen(const QByteArray& line) {
    const int s = selected_;
    const int c = static_cast<int>(lines_.size());
    // With nothing or the start marker selected no line goes in, yet the count below still rises;
    // PressButton's subtraction relies on that.
    if (s > 0 && s < c) {
        lines_.insert(s, line);
        topIndex_ = static_cast<int>(lines_.size()) - 1;
        ++scrollSerial_;
        // The line that was selected has moved down by one and stays selected, so successive
        // presses come out in the order they were made.
        selected_ = s + 1;
    }
    instructionCount_ += 1;
    LabelKorrektur();
}

// Works in two passes because a jump may stand above its label: the first fills the table from the
// whole listing, the second patches the jumps from it. Both loops leave out the markers.
void ListingEditor::LabelKorrektur() {
    const qsizetype c = lines_.size();

    qint32 address = 0;
    for (qsizetype i = 1; i <= c - 2; ++i) {
        const QByteArray& line = lines_.at(i);
        if (IsInstructionLine(line)) ++address;
        if (IsLabelLine(line)) {
            const qint32 k = TextToInt(LabelLineNumberText(line));
            // The address is the number of instructions above the label, which is where the next
            // one goes: a label below three instructions gets 3. Entries are bytes, so 256 wraps
            // to 0.
            if (InLabelRange(k)) labelAddress_[static_cast<size_t>(k)] = address & 0xFF;
        }
    }

    std::optional<qint32> skipped;
    for (qsizetype i = 1; i <= c - 2; ++i) {
        const QByteArray& line = lines_.at(i);
        if (!IsJumpOpcode(line)) continue;
        // A Gosub to F0..FF keeps its fixed address (the board's built-in subroutines).
        if (line.startsWith("0x21F")) continue;
        const qint32 k = TextToInt(JumpLabelNumberText(line));
        if (!InLabelRange(k)) {
            if (!skipped) skipped = k;
            continue;
        }
        // Two upper-case digits replace characters 4 and 5: with address 10, "0x2100" becomes
        // "0x210A", and the text behind it stays.
        const QByteArray digits = QByteArray::number(labelAddress_[static_cast<size_t>(k)], 16)
                                      .toUpper()
                                      .rightJustified(2, '0');
        const QByteArray patched = line.left(4) + digits + line.mid(6);
        // Writing through lines_[i] detaches a list that is shared with a copy, such as a captured
        // state, so an unchanged line is not written.
        if (patched != line) {
            lines_[i] = patched;
        }
    }
    // Set after the loop, so when a number text raises on the way the previous result stays.
    skippedJumpLabel_ = skipped;
}

bool ListingEditor::DeleteKey(int keyCode) {
    const int s = selected_;
    if (keyCode != 46 || !(s > 0 && s + 1 < lines_.size())) return false;
    lines_.removeAt(s);
    // Index s now holds the line that followed, at the latest the end marker, so the selection
    // remains valid.
    selected_ = s;
    LabelKorrektur();
    return true;
}

void ListingEditor::New(ParamTexts& texts) {
    ResetListing();
    ResetCounters();
    texts.edit[5] = "0";
    texts.edit[6] = "1";
}

void ListingEditor::LoadListing(const QList<QByteArray>& fileLines, bool resolve) {
    ResetListing();
    ResetCounters();
    for (const QByteArray& line : fileLines) {
        if (line.size() <= 1) continue;
        lines_.insert(lines_.size() - 1, line);
    }
    selected_ = static_cast<int>(lines_.size()) - 1;
    if (resolve) LabelKorrektur();
}

bool ListingEditor::Restore(const QList<QByteArray>& lines, int selected,
                            const std::array<quint8, 256>& labelAddress, qint32 instructionCount,
                            qint32 labelCounter) {
    // The size test comes first because first() and last() need a list that is not empty.
    if (lines.size() < 2 || lines.first() != kStartMarker || lines.last() != kEndMarker)
        return false;
    lines_ = lines;
    selected_ = selected >= 0 && selected < lines_.size() ? selected : -1;
    labelAddress_ = labelAddress;
    instructionCount_ = instructionCount;
    labelCounter_ = labelCounter;
    skippedJumpLabel_.reset();
    // scrollSerial_ keeps its value, so the view sees no new insertion to scroll to.
    topIndex_ = -1;
    return true;
}

}  // namespace editor
