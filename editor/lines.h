#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <array>

namespace editor {

// Every listing starts and ends with these two lines.
inline const QByteArray kStartMarker = QByteArrayLiteral("        <<<");
inline const QByteArray kEndMarker = QByteArrayLiteral("        >>>");
// Label and remark lines start with this; so do the two non-instruction table rows.
inline const QByteArray kFourteenSpaces = QByteArray(14, ' ');

// Begins with "0x" (lower-case x).
bool IsInstructionLine(const QByteArray& line);
// First 15 bytes are 14 spaces and "L".
bool IsLabelLine(const QByteArray& line);
// The label number text of a label line: from byte 16 up to, not including, the last byte.
QByteArray LabelLineNumberText(const QByteArray& line);
// ParseNumber of the first four bytes lies in 0x20..0x26. Raises ConvertError for a line
// starting "0x" whose opcode digits are not hexadecimal.
bool IsJumpOpcode(const QByteArray& line);
// The label number text of a jump line: after the first "L" up to, not including, the last
// byte (the whole line but its last byte when there is no "L").
QByteArray JumpLabelNumberText(const QByteArray& line);
// The 16-bit word an instruction line stands for: ParseNumber of its first six bytes.
qint32 InstructionWord(const QByteArray& line);

// 14 spaces, "L", n in decimal, ":".
QByteArray MakeLabelLine(qint64 n);
// 14 spaces, "Rem ", the text.
QByteArray MakeRemarkLine(const QByteArray& text);

// The texts of the parameter edit boxes at the moment of a press; index 1..7 = Edit1..Edit7
// (index 0 unused). Bytes as typed (UTF-8).
struct ParamTexts {
    QByteArray edit[8];
};
// Edit1..Edit7 at their default texts: "1", "255", "1", "250", "0", "1", "Name".
ParamTexts DefaultParamTexts();

// The line an instruction button makes for table row `row` (not 16): opcode text, parameter
// as two upper-case hex digits, two spaces, mnemonic, then the edit text (and ":" for label
// rows). Row 57 gives the remark line. Raises ConvertError when a parameter starts with "0x"
// and is not hexadecimal, LabelRangeError when a jump's label number is outside 0..255.
QByteArray BuildInstructionLine(int row, const ParamTexts& texts,
                                const std::array<quint8, 256>& labelAddress);

}  // namespace editor
