/*
 * Inspects listings and listing files without changing them. ListingMarks needs two passes,
 * because a jump may name a label further down: LabelsOf first collects the label lines and counts
 * the instructions, then LabelMark or JumpMark tests each program line against that result.
 * ListingFileFault judges the bytes of a file instead, from single bytes up to the form of whole
 * lines. ListingMarks and LacksInstructions expect the two marker lines around the program, while
 * LacksListingForm looks at every line it is given.
 */
#include "editor/listingcheck.h"

#include <QByteArrayView>

#include <map>
#include <optional>

#include "editor/files.h"
#include "editor/lines.h"
#include "editor/numbers.h"

namespace editor {

namespace {

constexpr qint32 kGosub = 0x21;

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The opcode as the resolution reads it; nullopt where reading it would fail (the
// resolution reports such a line itself).
std::optional<qint32> Opcode(const QByteArray& line) {
    try {
        return ParseNumber(line.left(4));
    } catch (const ConvertError&) {
        return std::nullopt;
    }
}

std::optional<qint32> Number(const QByteArray& text) {
    qint32 value = 0;
    if (!StandardToInt(text, &value)) return std::nullopt;
    return value;
}

bool InLabelRange(qint32 k) {
    return k >= 0 && k <= 255;
}

QString LineList(const QList<qsizetype>& lines) {
    QStringList parts;
    // At most five numbers are written out, so seven lines give something like "3, 8, 9, 12, 20,
    // ...".
    for (qsizetype i = 0; i < lines.size() && i < 5; ++i) parts << QString::number(lines[i]);
    if (lines.size() > 5) parts << QStringLiteral("...");
    return parts.join(QStringLiteral(", "));
}

using LabelLines = std::map<qint32, QList<qsizetype>>;

// Label lines by number, and the program's length, as the resolution counts them.
LabelLines LabelsOf(const QList<QByteArray>& lines, qsizetype last, qint32& instructions) {
    LabelLines labels;
    instructions = 0;
    for (qsizetype i = 1; i <= last; ++i) {
        const QByteArray& line = lines[i];
        if (IsInstructionLine(line)) ++instructions;
        if (!IsLabelLine(line)) continue;
        const auto k = Number(LabelLineNumberText(line));
        if (k && InLabelRange(*k)) labels[*k].append(i);
    }
    return labels;
}

std::optional<LineMark> LabelMark(qsizetype i, const QByteArray& line, const LabelLines& labels) {
    const auto k = Number(LabelLineNumberText(line));
    if (!k || !InLabelRange(*k)) return std::nullopt;
    // The lookup cannot fail: LabelsOf put this line into the map after the same two tests, so the
    // tests in both places must stay alike. The list holds at least line i itself, and a second
    // entry makes it a duplicate.
    const QList<qsizetype>& same = labels.at(*k);
    if (same.size() <= 1) return std::nullopt;
    return LineMark{i, MarkKind::DuplicateLabel,
                    QStringLiteral("Label L%1 is on more than one line (%2): every jump to L%1 "
                                   "goes to the last of them.")
                        .arg(*k)
                        .arg(LineList(same))};
}

std::optional<LineMark> JumpMark(qsizetype i, const QByteArray& line, const LabelLines& labels,
                                 qint32 instructions) {
    const auto op = Opcode(line);
    if (!op || *op < 0x20 || *op > 0x26) return std::nullopt;
    bool addressOk = false;
    // Bytes 4 and 5 hold the address already stored in the line: "0x2012  Goto L5:" gives 18. If
    // they are absent or do not convert, addressOk stays false and the mark names no address.
    const int address = line.size() >= 6 ? line.mid(4, 2).toInt(&addressOk, 16) : 0;
    const QByteArray labelText = JumpLabelNumberText(line);
    const auto k = Number(labelText);
    // Only Gosub may use 240 to 255 without a label line: Gosub L240 passes here, while Goto L240
    // still needs its label.
    const bool builtIn = *op == kGosub && k && *k >= 240 && *k <= 255;
    if (!builtIn && !(k && labels.contains(*k))) {
        QString text = QStringLiteral("No line is label L%1").arg(QString::fromUtf8(labelText));
        if (addressOk)
            text +=
                QStringLiteral(": this jump goes to address %1, left from before.").arg(address);
        else
            text += QLatin1Char('.');
        return LineMark{i, MarkKind::NoSuchLabel, text};
    }
    // A Gosub to F0..FF calls one of the board's own routines.
    if (line.startsWith("0x21F") || !addressOk) return std::nullopt;
    // Two hex digits reach no further than 255, so 256 instructions leave no address past the end.
    // With 10 instructions, address 9 is accepted and 10 is marked.
    if (instructions >= 256 || address < instructions) return std::nullopt;
    const QString program =
        instructions == 0
            ? QStringLiteral("the program has no instructions")
            : QStringLiteral("the program's %1 instructions have the addresses 0 to %2")
                  .arg(instructions)
                  .arg(instructions - 1);
    return LineMark{i, MarkKind::PastEnd,
                    QStringLiteral("This jump goes to address %1, past the program's end: %2.")
                        .arg(address)
                        .arg(program)};
}

}  // namespace

std::vector<LineMark> ListingMarks(const QList<QByteArray>& lines) {
    std::vector<LineMark> marks;
    // Index 0 and the last index are the markers. With fewer than three lines this is below 1, so
    // neither pass touches a line.
    const qsizetype last = lines.size() - 2;  // the last program line
    qint32 instructions = 0;
    const LabelLines labels = LabelsOf(lines, last, instructions);
    for (qsizetype i = 1; i <= last; ++i) {
        const QByteArray& line = lines[i];
        const std::optional<LineMark> mark = IsLabelLine(line)
                                                 ? LabelMark(i, line, labels)
                                                 : JumpMark(i, line, labels, instructions);
        // A line gets at most one mark, and the marks come out in line order.
        if (mark) marks.push_back(*mark);
    }
    return marks;
}

bool HasListingForm(const QByteArray& line) {
    if (line.startsWith("0x")) {
        if (line.size() < 6) return false;
        // Bytes 2 to 5 are the opcode and parameter digits, so "0x08FF" passes and "0x8FF " fails
        // at the space.
        for (qsizetype i = 2; i < 6; ++i)
            if (!IsHexDigit(line[i])) return false;
        return true;
    }
    return IsLabelLine(line) || line.startsWith(kFourteenSpaces + "Rem");
}

// One line of the right form is enough to accept the whole file. A file whose lines all have at
// most one byte gives false too, so an empty program is not refused.
bool LacksListingForm(const QList<QByteArray>& fileLines) {
    bool kept = false;
    for (const QByteArray& line : fileLines) {
        if (line.size() <= 1) continue;  // loading drops it
        if (HasListingForm(line)) return false;
        kept = true;
    }
    return kept;
}

bool LacksInstructions(const QList<QByteArray>& lines) {
    // The two markers alone are an empty program, which is not reported; one with only labels and
    // remarks is.
    if (lines.size() <= 2) return false;
    for (qsizetype i = 1; i + 1 < lines.size(); ++i)
        if (IsInstructionLine(lines[i])) return false;
    return true;
}

std::optional<QString> ListingFileFault(const QByteArray& bytes) {
    // This looks at the raw bytes before the split, because splitting stops at a Ctrl-Z and would
    // hide a NUL behind it.
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0)
        return QStringLiteral("holds NUL bytes (byte %1): it is no program listing").arg(nul + 1);
    const QList<QByteArray> lines = SplitFileLines(bytes);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        for (const char c : line) {
            // Without the cast, a signed char would make UTF-8 bytes from 0x80 up negative, and
            // the micro sign of a delay line would count as a control character. Line ends and
            // Ctrl-Z do not get here, as the split removes them.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\f' && c != '\v')
                return QStringLiteral("is not text: line %1 holds a control character").arg(i + 1);
        }
        if (!QByteArrayView(line).isValidUtf8())
            return QStringLiteral("is not text: line %1 is not UTF-8").arg(i + 1);
    }
    if (LacksListingForm(lines)) return QString::fromLatin1(kNoListingForm);
    return std::nullopt;
}

}  // namespace editor
