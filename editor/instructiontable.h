#pragma once

#include <span>

namespace editor {

// One row of the instruction table: the text the line starts with ("0x" and the opcode, or
// 14 spaces for the two rows that make no instruction), the mnemonic written into the line
// (trailing spaces included), and where the parameter comes from ('0' none, '1'..'4' the
// number in Edit1..Edit4, '5'/'6' the label number in Edit5/Edit6, '7' the remark text).
struct InstructionRow {
    const char* opcodeText;
    const char* labelText;
    char paramSource;
};

inline constexpr int kInstructionRows = 58;
inline constexpr int kLabelRow = 16;   // "Label L": makes a label line
inline constexpr int kRemarkRow = 57;  // "Rem ": makes a remark line

// Row 0..57 (the Tag of Button1..Button58). Out-of-range rows are a programming error.
const InstructionRow& InstructionTable(int row);

// One cell of the 13 x 5 instruction grid the window builds (app/designgrid.h places it): a button
// (Button1..Button58, tag = its table row) or a parameter edit box (Edit1..Edit7, tag -1, caption =
// default text). Captions are UTF-8 and differ in places from the mnemonics; the listing uses the
// mnemonics.
struct GridCell {
    int row;     // 1..13
    int column;  // 1..5
    const char* objectName;
    const char* caption;
    int tag;  // -1 for an edit box
};

// The 65 cells, row by row, column by column.
std::span<const GridCell> InstructionGrid();

}  // namespace editor
