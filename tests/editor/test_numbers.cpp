/*
 * Checks the way from typed parameter text to a finished listing line, and from a line back to its
 * parts. ParseNumber turns text into a 32-bit value, InstructionTable gives the opcode, label text
 * and parameter source of a row, and BuildInstructionLine joins these with the edit box texts and
 * the label address table. The grid of buttons meets the table through the tag, which is the table
 * row. Conversion errors travel as ConvertError and become text through ErrorMessage. The tests
 * share no state, so their order does not matter.
 */
#include <QtTest>

#include <set>

#include "app/designgrid.h"
#include "editor/instructiontable.h"
#include "editor/lines.h"
#include "editor/numbers.h"

using namespace editor;
using app::GridCellGeometry;

namespace {

// Fourteen of these stand in front of label and remark lines, where an instruction line has its
// word.
QByteArray Spaces(int n) {
    return QByteArray(n, ' ');
}

}  // namespace

class TestNumbers : public QObject {
    Q_OBJECT
  private slots:
    // These texts all give a value and raise nothing. Text that is no number gives 0, so a caller
    // cannot tell it from a typed 0.
    void parseNumber_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint32>("value");
        QTest::newRow("decimal") << QByteArray("255") << 255;
        QTest::newRow("0x lower") << QByteArray("0x1f") << 31;
        QTest::newRow("0X upper") << QByteArray("0XFF") << 255;
        // Eight hex digits fill all 32 bits, so the value is read as a signed pattern: all ones is
        // -1.
        QTest::newRow("0x eight F") << QByteArray("0xFFFFFFFF") << -1;
        QTest::newRow("0x alone") << QByteArray("0x") << 0;
        QTest::newRow("0b") << QByteArray("0b101") << 5;
        // After 0b, a character other than 1 counts as a 0 bit but still takes a place: 1 then 2
        // is binary 10, which is 2. In the next row the space does the same, giving 101, which is
        // 5.
        QTest::newRow("0B with a 2") << QByteArray("0B12") << 2;
        QTest::newRow("0b space counts 0") << QByteArray("0b1 1") << 5;
        // The bits are shifted in from the right, and the first of the 33 falls off the top. That
        // leaves 32 ones, which is -1, and no error.
        QTest::newRow("0b 33 ones") << QByteArray("0b" + QByteArray(33, '1')) << -1;
        QTest::newRow("0b 32 digits top bit")
            << QByteArray("0b1" + QByteArray(31, '0')) << std::numeric_limits<qint32>::min();
        QTest::newRow("0b alone") << QByteArray("0b") << 0;
        QTest::newRow("dollar") << QByteArray("$FF") << 255;
        QTest::newRow("percent") << QByteArray("%101") << 5;
        // The ampersand marks octal: 1 * 8 + 7 = 15.
        QTest::newRow("ampersand") << QByteArray("&17") << 15;
        QTest::newRow("x prefix") << QByteArray("x1F") << 31;
        QTest::newRow("sign before 0x") << QByteArray("-0x10") << -16;
        QTest::newRow("negative") << QByteArray("-5") << -5;
        QTest::newRow("plus") << QByteArray("+7") << 7;
        QTest::newRow("leading space") << QByteArray(" 7") << 7;
        QTest::newRow("leading tab") << QByteArray("\t7") << 7;
        // Blanks are accepted before a number but not after it, so this gives 0 and not 7.
        QTest::newRow("trailing space") << QByteArray("7 ") << 0;
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("letters") << QByteArray("abc") << 0;
        QTest::newRow("hex without prefix") << QByteArray("1F") << 0;
        QTest::newRow("int max") << QByteArray("2147483647") << 2147483647;
        // One above the largest value does not wrap to a negative number, unlike the hex and
        // binary forms.
        QTest::newRow("above int max") << QByteArray("2147483648") << 0;
        QTest::newRow("int min") << QByteArray("-2147483648") << std::numeric_limits<qint32>::min();
        QTest::newRow("256 characters") << QByteArray(256, '1') << 0;
        QTest::newRow("micro sign") << QByteArray("\xC2\xB5") << 0;
    }
    void parseNumber() {
        QFETCH(QByteArray, text);
        QFETCH(qint32, value);
        QCOMPARE(ParseNumber(text), value);
    }

    // Text that starts with 0x or 0X and has a bad rest raises an error instead of giving 0. The
    // message shows the rest upper-cased behind a dollar sign, not the text as typed.
    void parseNumberErrors_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("nine digits")
            << QByteArray("0x123456789") << QStringLiteral("\"$123456789\" is an invalid integer");
        QTest::newRow("bad digits")
            << QByteArray("0xZZ") << QStringLiteral("\"$ZZ\" is an invalid integer");
        QTest::newRow("upper-cased rest")
            << QByteArray("0xzz") << QStringLiteral("\"$ZZ\" is an invalid integer");
        // The same trailing space that turns "7 " into 0 is an error after 0x.
        QTest::newRow("trailing space")
            << QByteArray("0x1 ") << QStringLiteral("\"$1 \" is an invalid integer");
        QTest::newRow("sign after 0x")
            << QByteArray("0X-1") << QStringLiteral("\"$-1\" is an invalid integer");
    }
    void parseNumberErrors() {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        try {
            ParseNumber(text);
            // Reached when nothing was thrown; without it a ParseNumber that gave a value here
            // would pass the test.
            QFAIL("no error raised");
        } catch (const ConvertError& e) {
            QCOMPARE(e.message(), message);
            QCOMPARE(ErrorMessage(e), message);
        }
    }

    // BuildInstructionLine can raise this kind as well as a plain ConvertError. Catching the base
    // by reference keeps the label text, so one handler serves both.
    void labelRangeErrorMessage() {
        try {
            throw LabelRangeError(300);
        } catch (const ConvertError& e) {
            // Caught like any conversion error, shown with its own text.
            QCOMPARE(ErrorMessage(e), QStringLiteral("Label 300 is outside 0 to 255"));
        }
    }

    // The rows whose exact bytes matter beyond the opcode sequence: the non-instruction rows,
    // the mnemonic spellings that differ from the captions, and the UTF-8 micro sign.
    void tableRows_data() {
        // The source is a digit character: 1 to 7 name the edit box that supplies the parameter,
        // and 0 means the row takes none.
        QTest::addColumn<int>("row");
        QTest::addColumn<QByteArray>("opcode");
        QTest::addColumn<QByteArray>("label");
        QTest::addColumn<char>("source");
        QTest::newRow("0") << 0 << QByteArray("0x01") << QByteArray("A = ") << '1';
        QTest::newRow("7") << 7 << QByteArray("0x0B") << QByteArray("Pulldown = ") << '2';
        QTest::newRow("10") << 10 << QByteArray("0x12") << QByteArray("A = A AND ") << '3';
        QTest::newRow("12") << 12 << QByteArray("0x18") << QByteArray("Delay \xC2\xB5s = ") << '4';
        // The label row has no opcode. Its opcode text is 14 blanks, so the label text starts in
        // the column where MakeLabelLine puts it.
        QTest::newRow("16") << 16 << Spaces(14) << QByteArray("Label L") << '5';
        QTest::newRow("19") << 19 << QByteArray("0x22") << QByteArray("If A=B Goto L") << '5';
        QTest::newRow("20") << 20 << QByteArray("0x23") << QByteArray("If A>B Goto L") << '6';
        QTest::newRow("31") << 31 << QByteArray("0x2F") << QByteArray("A = A Or B") << '0';
        QTest::newRow("53") << 53 << QByteArray("0x45") << QByteArray("Pout = A") << '0';
        QTest::newRow("54") << 54 << QByteArray("0x48") << QByteArray("Return") << '0';
        QTest::newRow("57") << 57 << Spaces(14) << QByteArray("Rem ") << '7';
    }
    void tableRows() {
        QFETCH(int, row);
        QFETCH(QByteArray, opcode);
        QFETCH(QByteArray, label);
        QFETCH(char, source);
        const InstructionRow& r = InstructionTable(row);
        QCOMPARE(QByteArray(r.opcodeText), opcode);
        QCOMPARE(QByteArray(r.labelText), label);
        QCOMPARE(r.paramSource, source);
    }

    // The opcodes run 01-04, 08-0B, 10-13, 18-1B, 20-26, 28-45, 48-4A in row order, and the
    // parameter sources follow the grid rows.
    void opcodeSequence() {
        QList<int> expected;
        // The ranges hold 4 + 4 + 4 + 4 + 7 + 30 + 3 = 56 opcodes. With the label and remark rows,
        // which have none, that makes the 58 rows of the table.
        for (auto [from, to] : {std::pair{0x01, 0x04},
                                {0x08, 0x0B},
                                {0x10, 0x13},
                                {0x18, 0x1B},
                                {0x20, 0x26},
                                {0x28, 0x45},
                                {0x48, 0x4A}})
            for (int op = from; op <= to; ++op) expected.append(op);
        QList<int> actual;
        for (int row = 0; row < kInstructionRows; ++row) {
            // These two rows hold blanks in place of an opcode, so they would put values into the
            // list that belong to no range.
            if (row == kLabelRow || row == kRemarkRow) continue;
            actual.append(ParseNumber(InstructionTable(row).opcodeText));
        }
        QCOMPARE(actual, expected);
        // Six groups of four rows read boxes 1 to 6, the next 33 rows read none and the remark row
        // reads box 7: 24 + 33 + 1 = 58 characters, one for each row.
        const QByteArray sources = "111122223333444455556666" + QByteArray(33, '0') + "7";
        for (int row = 0; row < kInstructionRows; ++row)
            QCOMPARE(InstructionTable(row).paramSource, sources[row]);
    }

    // Captions are what the buttons show and can differ from the table's label text: Button13 has
    // two blanks after the equals sign where row 12 of the table has one. For an edit box the
    // caption is its starting text, and its tag is -1.
    void gridCells_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QByteArray>("caption");
        QTest::addColumn<int>("tag");
        QTest::addColumn<QRect>("geometry");
        // Rows are 32 pixels apart from y = 13, so row 4 is at 13 + 3 * 32 = 109. Columns have no
        // even step: they start at 205, 308, 410, 513 and 614. Buttons are 26 high, edit boxes 23.
        QTest::newRow("Button1") << "Button1" << 1 << 1 << QByteArray("A = ") << 0
                                 << QRect(205, 13, 94, 26);
        QTest::newRow("Button6") << "Button6" << 2 << 2 << QByteArray("Pdir=") << 5
                                 << QRect(308, 45, 94, 26);
        QTest::newRow("Button13") << "Button13" << 4 << 1 << QByteArray("Delay \xC2\xB5s =  ") << 12
                                  << QRect(205, 109, 94, 26);
        QTest::newRow("Button31") << "Button31" << 8 << 2 << QByteArray("A = A And  B") << 30
                                  << QRect(308, 237, 94, 26);
        QTest::newRow("Button52") << "Button52" << 12 << 3 << QByteArray("PWM1=A") << 51
                                  << QRect(410, 365, 94, 26);
        QTest::newRow("Button29") << "Button29" << 7 << 5 << QByteArray("A = A * B") << 28
                                  << QRect(614, 205, 94, 26);
        QTest::newRow("Button58") << "Button58" << 13 << 4 << QByteArray("Rem") << 57
                                  << QRect(513, 397, 94, 26);
        QTest::newRow("Edit1") << "Edit1" << 1 << 5 << QByteArray("1") << -1
                               << QRect(614, 13, 94, 23);
        QTest::newRow("Edit2") << "Edit2" << 2 << 5 << QByteArray("255") << -1
                               << QRect(614, 45, 94, 23);
        QTest::newRow("Edit4") << "Edit4" << 4 << 5 << QByteArray("250") << -1
                               << QRect(614, 109, 94, 23);
        QTest::newRow("Edit5") << "Edit5" << 5 << 5 << QByteArray("0") << -1
                               << QRect(614, 141, 94, 23);
        QTest::newRow("Edit7") << "Edit7" << 13 << 5 << QByteArray("Name") << -1
                               << QRect(614, 397, 94, 23);
    }
    void gridCells() {
        QFETCH(QString, name);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QByteArray, caption);
        QFETCH(int, tag);
        QFETCH(QRect, geometry);
        const auto& grid = InstructionGrid();
        const auto it = std::find_if(grid.begin(), grid.end(), [&](const GridCell& c) {
            return QString::fromLatin1(c.objectName) == name;
        });
        // A name that is not in the grid has to stop the test here, before the iterator is read.
        QVERIFY(it != grid.end());
        QCOMPARE(it->row, row);
        QCOMPARE(it->column, column);
        QCOMPARE(QByteArray(it->caption), caption);
        QCOMPARE(it->tag, tag);
        QCOMPARE(GridCellGeometry(*it), geometry);
    }

    // Every cell of the 13 x 5 grid is filled once; ButtonK carries Tag K-1; the edit boxes
    // close rows 1-6 and 13.
    void gridCoversEveryCellOnce() {
        std::set<std::pair<int, int>> seen;
        std::set<int> tags;
        for (const GridCell& c : InstructionGrid()) {
            // insert reports false when the pair is already there, so two entries for one cell
            // fail at the second.
            QVERIFY(seen.insert({c.row, c.column}).second);
            const QByteArray name = c.objectName;
            if (c.tag >= 0) {
                QCOMPARE(name, "Button" + QByteArray::number(c.tag + 1));
                tags.insert(c.tag);
            } else {
                QCOMPARE(c.column, 5);
                QVERIFY(c.row <= 6 || c.row == 13);
            }
        }
        // 13 rows of 5 cells make 65. Seven of them are edit boxes, which leaves 58 buttons, one
        // distinct tag for each table row.
        QCOMPARE(seen.size(), size_t(65));
        QCOMPARE(tags.size(), size_t(kInstructionRows));
    }

    // The four hex digits are the opcode byte followed by the low byte of the parameter; after two
    // blanks comes the label text with the parameter as typed.
    void buildLine_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("edit");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("line");
        // Row 24 takes no parameter, so the text in box 1 has no effect and the low byte is 00.
        QTest::newRow("no parameter")
            << 24 << 1 << QByteArray("1") << QByteArray("0x2800  A = A + 1");
        QTest::newRow("255") << 0 << 1 << QByteArray("255") << QByteArray("0x01FF  A = 255");
        // 300 is 0x12C. The low byte 2C goes into the word, while the text still says 300.
        QTest::newRow("300 wraps") << 0 << 1 << QByteArray("300") << QByteArray("0x012C  A = 300");
        QTest::newRow("-1") << 4 << 2 << QByteArray("-1") << QByteArray("0x08FF  Pout = -1");
        // "5 " does not parse and counts as 0, so the word ends in 00 although the text shows the
        // 5.
        QTest::newRow("trailing space")
            << 8 << 3 << QByteArray("5 ") << QByteArray("0x1000  PWM1 = 5 ");
        QTest::newRow("hex kept as typed")
            << 10 << 3 << QByteArray("0x0f") << QByteArray("0x120F  A = A AND 0x0f");
        QTest::newRow("micro") << 12 << 4 << QByteArray("10")
                               << QByteArray("0x180A  Delay \xC2\xB5s = 10");
        // For a jump the low byte is not the label number but its address from the table: label 1
        // is at 3. The text names the label and ends with a colon.
        QTest::newRow("jump label 1 at 3")
            << 20 << 6 << QByteArray("1") << QByteArray("0x2303  If A>B Goto L1:");
        QTest::newRow("gosub 250")
            << 18 << 5 << QByteArray("250") << QByteArray("0x21FA  Gosub L250:");
        // A remark is not parsed and gets no word, so its text can hold anything, here a UTF-8
        // micro sign.
        QTest::newRow("remark") << 57 << 7 << QByteArray("hi µ")
                                << QByteArray(Spaces(14) + "Rem hi \xC2\xB5");
    }
    void buildLine() {
        QFETCH(int, row);
        QFETCH(int, edit);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, line);
        // The other boxes keep their defaults, so a line built from the wrong box would show a
        // different text.
        ParamTexts texts = DefaultParamTexts();
        texts.edit[edit] = text;
        // The braces set all addresses to 0; the two labels used by the rows are then filled in.
        std::array<quint8, 256> table{};
        table[1] = 3;
        table[250] = 250;
        QCOMPARE(BuildInstructionLine(row, texts, table), line);
    }

    void buildLineErrors_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("edit");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("bad hex") << 0 << 1 << QByteArray("0xG")
                                 << QStringLiteral("\"$G\" is an invalid integer");
        // Labels index a table of 256 addresses, so 256 and -1 have to be refused before the
        // lookup and not cut to a byte as other parameters are.
        QTest::newRow("label 256")
            << 17 << 5 << QByteArray("256") << QStringLiteral("Label 256 is outside 0 to 255");
        QTest::newRow("label -1") << 21 << 6 << QByteArray("-1")
                                  << QStringLiteral("Label -1 is outside 0 to 255");
        // The message gives the parsed value in decimal, not the text as typed.
        QTest::newRow("label 0x100")
            << 23 << 6 << QByteArray("0x100") << QStringLiteral("Label 256 is outside 0 to 255");
    }
    void buildLineErrors() {
        QFETCH(int, row);
        QFETCH(int, edit);
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        ParamTexts texts = DefaultParamTexts();
        texts.edit[edit] = text;
        const std::array<quint8, 256> table{};
        try {
            BuildInstructionLine(row, texts, table);
            QFAIL("no error raised");
        } catch (const ConvertError& e) {
            QCOMPARE(ErrorMessage(e), message);
        }
    }

    // A line is at most one of instruction and label here; start markers and remarks are neither.
    // A jump is an instruction that also names a label.
    void lineKinds_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("instruction");
        QTest::addColumn<bool>("label");
        QTest::addColumn<bool>("jump");
        QTest::addColumn<QByteArray>("number");  // label or jump number text
        QTest::addColumn<qint32>("word");
        QTest::newRow("start marker")
            << kStartMarker << false << false << false << QByteArray() << 0;
        QTest::newRow("label 12") << QByteArray(Spaces(14) + "L12:") << false << true << false
                                  << QByteArray("12") << 0;
        QTest::newRow("remark") << QByteArray(Spaces(14) + "Rem Name") << false << false << false
                                << QByteArray() << 0;
        // The number text is the label after the L, here 1, while the low byte of the word is its
        // address, here 03.
        QTest::newRow("if") << QByteArray("0x2303  If A>B Goto L1:") << true << false << true
                            << QByteArray("1") << 0x2303;
        QTest::newRow("D*Goto") << QByteArray("0x2600  D*Goto L17:") << true << false << true
                                << QByteArray("17") << 0x2600;
        QTest::newRow("not a jump") << QByteArray("0x1B05  Delay min = 5") << true << false << false
                                    << QByteArray() << 0x1B05;
        // The check for an instruction wants a small x, but InstructionWord still reads the value
        // from such a line.
        QTest::newRow("upper X is no instruction")
            << QByteArray("0X0101  A = 1") << false << false << false << QByteArray() << 0x0101;
    }
    void lineKinds() {
        QFETCH(QByteArray, line);
        QFETCH(bool, instruction);
        QFETCH(bool, label);
        QFETCH(bool, jump);
        QFETCH(QByteArray, number);
        QFETCH(qint32, word);
        QCOMPARE(IsInstructionLine(line), instruction);
        QCOMPARE(IsLabelLine(line), label);
        QCOMPARE(IsJumpOpcode(line), jump);
        // The number texts are asked for just on lines of the matching kind; for the others the
        // column is left empty.
        if (label) QCOMPARE(LabelLineNumberText(line), number);
        if (jump) QCOMPARE(JumpLabelNumberText(line), number);
        QCOMPARE(InstructionWord(line), word);
    }

    void madeLines() {
        QCOMPARE(MakeLabelLine(7), QByteArray(Spaces(14) + "L7:"));
        // 14 blanks, the L, one digit and the colon make 17; a label with more digits gives a
        // longer line.
        QCOMPARE(MakeLabelLine(7).size(), 17);
        QCOMPARE(MakeRemarkLine("Name"), QByteArray(Spaces(14) + "Rem Name"));
        // The markers are indented by 8 blanks, not by the 14 of labels and remarks.
        QCOMPARE(kStartMarker, QByteArray("        <<<"));
        QCOMPARE(kEndMarker, QByteArray("        >>>"));
    }
};

// These tests need no event loop or window, so they run without an application object.
QTEST_APPLESS_MAIN(TestNumbers)
#include "test_numbers.moc"
