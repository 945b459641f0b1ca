/*
 * Holds two constant tables and hands out read-only views of them: the 58 instruction rows from
 * which BuildInstructionLine makes listing lines, and the 65 cells of the grid. One number joins
 * the two: the tag of a button cell is the index of its row in kRows. Inserting or reordering rows
 * therefore changes what the later tags point to, and the tags, kLabelRow and kRemarkRow must then
 * follow. Button captions and mnemonics are separate texts that may differ: the cell with tag 9
 * shows "PWM 2 =", while row 9 writes "PWM2 = " into the line.
 */
#include "editor/instructiontable.h"

#include <QtGlobal>

namespace editor {

namespace {
// Rows 16 and 57 make label and remark lines, not instructions: 14 spaces instead of an opcode.
constexpr const char kNoOpcode[] = "              ";
// "\xC2\xB5" is the micro sign in UTF-8.
const InstructionRow kRows[kInstructionRows] = {
    {"0x01", "A = ", '1'},                // 0
    {"0x02", "B = ", '1'},                // 1
    {"0x03", "C = ", '1'},                // 2
    {"0x04", "D = ", '1'},                // 3
    {"0x08", "Pout = ", '2'},             // 4
    {"0x09", "Pdir = ", '2'},             // 5
    {"0x0A", "Pullup = ", '2'},           // 6
    {"0x0B", "Pulldown = ", '2'},         // 7
    {"0x10", "PWM1 = ", '3'},             // 8
    {"0x11", "PWM2 = ", '3'},             // 9
    {"0x12", "A = A AND ", '3'},          // 10
    {"0x13", "A = A OR ", '3'},           // 11
    {"0x18", "Delay \xC2\xB5s = ", '4'},  // 12
    {"0x19", "Delay ms = ", '4'},         // 13
    {"0x1A", "Delay s = ", '4'},          // 14
    {"0x1B", "Delay min = ", '4'},        // 15
    {kNoOpcode, "Label L", '5'},          // 16
    {"0x20", "Goto L", '5'},              // 17
    {"0x21", "Gosub L", '5'},             // 18
    {"0x22", "If A=B Goto L", '5'},       // 19
    {"0x23", "If A>B Goto L", '6'},       // 20
    {"0x24", "If A<B Goto L", '6'},       // 21
    {"0x25", "C*Goto L", '6'},            // 22
    {"0x26", "D*Goto L", '6'},            // 23
    {"0x28", "A = A + 1", '0'},           // 24
    {"0x29", "A = A - 1", '0'},           // 25
    {"0x2A", "A = A + B", '0'},           // 26
    {"0x2B", "A = A - B", '0'},           // 27
    {"0x2C", "A = A * B", '0'},           // 28
    {"0x2D", "A = A / B", '0'},           // 29
    {"0x2E", "A = A And B", '0'},         // 30
    {"0x2F", "A = A Or B", '0'},          // 31
    {"0x30", "A = A Xor B", '0'},         // 32
    {"0x31", "A = A Shl 1", '0'},         // 33
    {"0x32", "A = A Shr 1", '0'},         // 34
    {"0x33", "A = Not A", '0'},           // 35
    {"0x34", "B = A", '0'},               // 36
    {"0x35", "A = B", '0'},               // 37
    {"0x36", "C = A", '0'},               // 38
    {"0x37", "A = C", '0'},               // 39
    {"0x38", "D = A", '0'},               // 40
    {"0x39", "A = D", '0'},               // 41
    {"0x3A", "A = [B+]", '0'},            // 42
    {"0x3B", "[B+] = A", '0'},            // 43
    {"0x3C", "A = AD0", '0'},             // 44
    {"0x3D", "A = AD1", '0'},             // 45
    {"0x3E", "A = AD2", '0'},             // 46
    {"0x3F", "A = Pin", '0'},             // 47
    {"0x40", "A = Pin0", '0'},            // 48
    {"0x41", "Input A", '0'},             // 49
    {"0x42", "Print A", '0'},             // 50
    {"0x43", "PWM1 = A", '0'},            // 51
    {"0x44", "PWM2 = A", '0'},            // 52
    {"0x45", "Pout = A", '0'},            // 53
    {"0x48", "Return", '0'},              // 54
    {"0x49", "End", '0'},                 // 55
    {"0x4A", "Nop", '0'},                 // 56
    {kNoOpcode, "Rem ", '7'},             // 57
};

// The 65 cells, row by row, column by column.
constexpr GridCell kGrid[] = {
    {1, 1, "Button1", "A = ", 0},
    {1, 2, "Button2", "B = ", 1},
    {1, 3, "Button3", "C = ", 2},
    {1, 4, "Button4", "D = ", 3},
    {1, 5, "Edit1", "1", -1},
    {2, 1, "Button5", "Pout =", 4},
    {2, 2, "Button6", "Pdir=", 5},
    {2, 3, "Button7", "Pullup =", 6},
    {2, 4, "Button8", "Pulldown =", 7},
    {2, 5, "Edit2", "255", -1},
    {3, 1, "Button9", "PWM1 = ", 8},
    {3, 2, "Button10", "PWM 2 =", 9},
    {3, 3, "Button11", "A = A And ", 10},
    {3, 4, "Button12", "A = A Or ", 11},
    {3, 5, "Edit3", "1", -1},
    {4, 1, "Button13", "Delay \xC2\xB5s =  ", 12},
    {4, 2, "Button14", "Delay ms =  ", 13},
    {4, 3, "Button15", "Delay s =  ", 14},
    {4, 4, "Button16", "Delay min =  ", 15},
    {4, 5, "Edit4", "250", -1},
    {5, 1, "Button17", "Label L", 16},
    {5, 2, "Button18", "Goto L ", 17},
    {5, 3, "Button19", "Gosub L ", 18},
    {5, 4, "Button20", "If A=B Goto L", 19},
    {5, 5, "Edit5", "0", -1},
    {6, 1, "Button21", "If A>B Goto L", 20},
    {6, 2, "Button22", "If A<B Goto L", 21},
    {6, 3, "Button23", "C*Goto L", 22},
    {6, 4, "Button24", "D*Goto L", 23},
    {6, 5, "Edit6", "1", -1},
    {7, 1, "Button25", "A = A + 1", 24},
    {7, 2, "Button26", "A = A - 1", 25},
    {7, 3, "Button27", "A = A + B", 26},
    {7, 4, "Button28", "A = A - B", 27},
    {7, 5, "Button29", "A = A * B", 28},
    {8, 1, "Button30", "A = A / B", 29},
    {8, 2, "Button31", "A = A And  B", 30},
    {8, 3, "Button32", "A = A Or B", 31},
    {8, 4, "Button33", "A = A Xor B", 32},
    {8, 5, "Button34", "A = A Shl 1", 33},
    {9, 1, "Button35", "A = A Shr 1", 34},
    {9, 2, "Button36", "A = Not A", 35},
    {9, 3, "Button37", "B = A", 36},
    {9, 4, "Button38", "A = B", 37},
    {9, 5, "Button39", "C = A", 38},
    {10, 1, "Button40", "A = C", 39},
    {10, 2, "Button41", "D = A", 40},
    {10, 3, "Button42", "A = D", 41},
    {10, 4, "Button43", "A = [B+]", 42},
    {10, 5, "Button44", "[B+] = A", 43},
    {11, 1, "Button45", "A = AD0", 44},
    {11, 2, "Button46", "A = AD1", 45},
    {11, 3, "Button47", "A = AD2", 46},
    {11, 4, "Button48", "A = Pin", 47},
    {11, 5, "Button49", "A = Pin0", 48},
    {12, 1, "Button50", "Input A", 49},
    {12, 2, "Button51", "Print A", 50},
    {12, 3, "Button52", "PWM1=A", 51},
    {12, 4, "Button53", "PWM2 = A", 52},
    {12, 5, "Button54", "Pout = A", 53},
    {13, 1, "Button55", "Return", 54},
    {13, 2, "Button56", "End", 55},
    {13, 3, "Button57", "Nop", 56},
    {13, 4, "Button58", "Rem", 57},
    {13, 5, "Edit7", "Name", -1},
};

}  // namespace

// Gives a reference into the constant table, so nothing is copied and the reference stays good for
// the whole run. The row's paramSource tells BuildInstructionLine how to go on: row 4 has '2', so
// with "255" in edit 2 the line becomes "0x08FF  Pout = 255".
const InstructionRow& InstructionTable(int row) {
    // This check exists only in builds with assertions on, so the caller must keep the index in
    // 0..57 itself. BuildInstructionLine does so by returning an empty line for other rows before
    // it calls here. The tag -1 of an edit box must not be passed on as a row.
    Q_ASSERT(row >= 0 && row < kInstructionRows);
    // The index is a position in the table, not an opcode: the opcodes have gaps, such as 0x05 to
    // 0x07, and the rows have none, so opcode 0x20 is row 17.
    return kRows[row];
}

// Grid rows 1 to 6 and row 13 end in an edit box; the other cells are buttons. Button numbers and
// tags rise together in this order, the tag one below the number: Button20, in row 5 and column 4,
// has tag 19. A user of the cells must test for tag -1 before taking the tag as a table row.
std::span<const GridCell> InstructionGrid() {
    // The span takes its length from the array, so a changed number of cells needs no change here.
    // The array and its texts live as long as the program, so the span may be kept after the
    // return.
    return kGrid;
}

}  // namespace editor
