/*
 * Takes listing lines apart and builds new ones by byte position, so both halves must keep to one
 * layout: four bytes of opcode text, two hex digits, two spaces, then the mnemonic.
 * BuildInstructionLine takes the fixed texts from the instruction table and the values from
 * ParseNumber, whose errors pass through to the caller.
 */
#include "editor/lines.h"

#include "editor/instructiontable.h"
#include "editor/numbers.h"

namespace editor {

namespace {

QByteArray Hex2(qint32 value) {
    // Only the low 8 bits are kept, so 300 gives "2C" and -1 gives "FF"; the padding keeps later
    // bytes at their fixed positions.
    return QByteArray::number(value & 0xFF, 16).toUpper().rightJustified(2, '0');
}

// Text between `from` (0-based) and the last byte, empty when there is none.
QByteArray UpToLast(const QByteArray& line, qsizetype from) {
    // The last byte is left out unseen, as it is expected to be the ":". A label line ending
    // "L12:" has 18 bytes, so from 15 the length is 2 and the text "12".
    const qsizetype length = line.size() - 1 - from;
    return length > 0 ? line.mid(from, length) : QByteArray();
}

}  // namespace

bool IsInstructionLine(const QByteArray& line) {
    return line.startsWith("0x");
}

bool IsLabelLine(const QByteArray& line) {
    return line.size() >= 15 && line.startsWith(kFourteenSpaces) && line[14] == 'L';
}

QByteArray LabelLineNumberText(const QByteArray& line) {
    return UpToLast(line, 15);
}

bool IsJumpOpcode(const QByteArray& line) {
    const qint32 op = ParseNumber(line.left(4));
    return op >= 0x20 && op <= 0x26;
}

QByteArray JumpLabelNumberText(const QByteArray& line) {
    // With no "L" the text starts at the beginning of the line.
    return UpToLast(line, line.indexOf('L') + 1);
}

qint32 InstructionWord(const QByteArray& line) {
    return ParseNumber(line.left(6));
}

QByteArray MakeLabelLine(qint64 n) {
    return kFourteenSpaces + "L" + QByteArray::number(n) + ":";
}

QByteArray MakeRemarkLine(const QByteArray& text) {
    return kFourteenSpaces + "Rem " + text;
}

ParamTexts DefaultParamTexts() {
    ParamTexts t;
    t.edit[1] = "1";
    t.edit[2] = "255";
    t.edit[3] = "1";
    t.edit[4] = "250";
    t.edit[5] = "0";
    t.edit[6] = "1";
    t.edit[7] = "Name";
    return t;
}

QByteArray BuildInstructionLine(int row, const ParamTexts& texts,
                                const std::array<quint8, 256>& labelAddress) {
    if (row < 0 || row >= kInstructionRows) return QByteArray();
    const InstructionRow& r = InstructionTable(row);
    const int source = r.paramSource - '0';
    if (source == 7) return QByteArray(r.opcodeText) + r.labelText + texts.edit[7];
    if (row == kLabelRow) return QByteArray();  // label lines are numbered by the press

    QByteArray line = r.opcodeText;
    if (source == 0) {
        line += "00  ";
        line += r.labelText;
        return line;
    }
    const QByteArray& given = texts.edit[source];
    qint32 parameter = ParseNumber(given);
    if (source == 5 || source == 6) {
        if (parameter < 0 || parameter > 255) throw LabelRangeError(parameter);
        // Only the hex digits get the address; the text keeps the number as typed. With address 18
        // for label 5, row 17 gives "0x2012  Goto L5:".
        parameter = labelAddress[static_cast<size_t>(parameter)];
    }
    line += Hex2(parameter);
    line += "  ";
    line += r.labelText;
    line += given;
    if (source == 5 || source == 6) line += ':';
    return line;
}

}  // namespace editor
