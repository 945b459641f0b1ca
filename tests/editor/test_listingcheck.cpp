/*
 * Tests the checks on program listings: marks for repeated labels and for jumps that lead nowhere
 * or past the end, the form of a single line, faults in a whole file's bytes, and listings without
 * instructions. Most cases are table rows: a slot ending in _data fills the table, and Qt Test
 * runs the slot of the same name once per row. Rows for the marks hold bare program lines, which
 * Framed wraps in markers before the call, while the file check gets raw bytes. One test takes its
 * lines from a live ListingEditor instead, to show that checking leaves the editor's state alone.
 */
#include <QtTest>

#include "editor/listingcheck.h"
#include "editor/listingeditor.h"

using namespace editor;

namespace {

const QByteArray kSp14(14, ' ');

// Builds a label line as the listing writes it: 14 spaces, then for example "L12:". Label lines
// carry no hex word.
QByteArray Label(int n) {
    return kSp14 + "L" + QByteArray::number(n) + ":";
}

// Takes the list by value, so the caller's rows stay unframed. The start marker takes index 0,
// which makes an index in the result equal to the line number in a mark.
QList<QByteArray> Framed(QList<QByteArray> program) {
    program.prepend(kStartMarker);
    program.append(kEndMarker);
    return program;
}

// "line:kind" for each mark, kind d (duplicate label), n (no such label), p (past the end).
QStringList Summary(const std::vector<LineMark>& marks) {
    QStringList out;
    for (const LineMark& m : marks) {
        // The last branch catches every other kind, so a kind added to MarkKind would show up as
        // 'p' here until it gets its own letter.
        const char kind = m.kind == MarkKind::DuplicateLabel ? 'd'
                          : m.kind == MarkKind::NoSuchLabel  ? 'n'
                                                             : 'p';
        out << QStringLiteral("%1:%2").arg(m.line).arg(QLatin1Char(kind));
    }
    return out;
}

}  // namespace

class TestListingCheck : public QObject {
    Q_OBJECT
  private slots:
    // Line numbers count from the start marker (0), so the first program line is 1.
    void marks_data() {
        QTest::addColumn<QList<QByteArray>>("program");
        QTest::addColumn<QStringList>("marks");
        // The low byte of a jump's word is the address it goes to, and only instructions take
        // addresses. Here "A = 5" is 0 and "A = A - 1" is 1, so 0x2301 matches L1, which stands
        // before address 1.
        QTest::newRow("a sound loop")
            << QList<QByteArray>{"0x0105  A = 5", Label(1), "0x2900  A = A - 1",
                                 "0x2301  If A>B Goto L1:"}
            << QStringList{};
        QTest::newRow("empty") << QList<QByteArray>{} << QStringList{};
        // "Label L" after "Open" with Edit5 at 0: the old jump now goes to the new L1, at
        // the end.
        QTest::newRow("second L1 at the end")
            << QList<QByteArray>{Label(1), "0x4200  Print A", "0x2002  Goto L1:", Label(1)}
            << QStringList{"1:d", "3:p", "4:d"};
        QTest::newRow("jump to nowhere")
            << QList<QByteArray>{"0x4A00  Nop", "0x2000  Goto L3:", "0x4900  End"}
            << QStringList{"2:n"};
        QTest::newRow("every jump kind to nowhere")
            << QList<QByteArray>{"0x2200  If A=B Goto L3:", "0x2300  If A>B Goto L3:",
                                 "0x2400  If A<B Goto L3:", "0x2500  C*Goto L3:",
                                 "0x2600  D*Goto L3:",      "0x2100  Gosub L3:"}
            << QStringList{"1:n", "2:n", "3:n", "4:n", "5:n", "6:n"};
        // The low bytes F0 and FF are 240 and 255, far past these three instructions, and no line
        // has either label. Gosub still gets no mark for them.
        QTest::newRow("built-in Gosub 240 and 255")
            << QList<QByteArray>{"0x21F0  Gosub L240:", "0x21FF  Gosub L255:", "0x4900  End"}
            << QStringList{};
        // Address 245 is also past the end of two instructions, yet the jump gets the one mark n:
        // a missing label takes precedence over the range.
        QTest::newRow("Goto 245 is no built-in")
            << QList<QByteArray>{"0x20F5  Goto L245:", "0x4900  End"} << QStringList{"1:n"};
        QTest::newRow("Gosub to a real label past the end")
            << QList<QByteArray>{"0x2102  Gosub L2:", "0x4900  End", Label(2)}
            << QStringList{"1:p"};
        // A label after the last instruction stands for the address one past it. The single
        // instruction has address 0, so the jump to 1 is out of range although its label exists.
        QTest::newRow("label at the end, jumped to from before")
            << QList<QByteArray>{"0x2201  If A=B Goto L1:", Label(1)} << QStringList{"1:p"};
        // L1 stands before address 0, but the word still holds 9. The mark follows the address in
        // the word, not the place of the label.
        QTest::newRow("stale digits past the end")
            << QList<QByteArray>{Label(1), "0x2009  Goto L1:"} << QStringList{"2:p"};
        // The address 0 is in range and the text matches the label line, so the number 300 alone
        // brings the mark. The label line itself gets none.
        QTest::newRow("label 300 and a jump to it")
            << QList<QByteArray>{Label(300), "0x2000  Goto L300:"} << QStringList{"2:n"};
        QTest::newRow("letters as label number")
            << QList<QByteArray>{Label(1), "0x2000  Goto Lab:"} << QStringList{"2:n"};
        // Every line with the repeated label is marked, not just the later ones. The jump to
        // address 1 is in range, as Nop is 0 and the jump itself is 1, so it gets no mark.
        QTest::newRow("three of one label")
            << QList<QByteArray>{Label(4), "0x4A00  Nop", Label(4), Label(4), "0x2001  Goto L4:"}
            << QStringList{"1:d", "3:d", "4:d"};
        QTest::newRow("unreadable opcode is left to the resolution")
            << QList<QByteArray>{"0xZZ00  bad", "0x2000  Goto L1:", Label(1), "0x2402  bad"}
            << QStringList{"4:n"};
        QTest::newRow("remarks and labels are no jumps")
            << QList<QByteArray>{kSp14 + "Rem Goto L9:", Label(9)} << QStringList{};
    }
    void marks() {
        QFETCH(QList<QByteArray>, program);
        QFETCH(QStringList, marks);
        const QList<QByteArray> lines = Framed(program);
        const std::vector<LineMark> found = ListingMarks(lines);
        QCOMPARE(Summary(found), marks);
        // Summary leaves the text out, so a mark without a message would pass the comparison
        // above.
        for (const LineMark& m : found) QVERIFY(!m.text.isEmpty());
    }

    // The texts name the label and the addresses.
    void markTexts() {
        const auto marks =
            ListingMarks(Framed({Label(1), "0x4200  Print A", "0x2002  Goto L1:", Label(1)}));
        // QCOMPARE leaves the function on a mismatch, so this must come before the indexing below.
        QCOMPARE(marks.size(), size_t(3));
        QCOMPARE(marks[0].text,
                 QStringLiteral("Label L1 is on more than one line (1, 4): every jump to L1 goes "
                                "to the last of them."));
        // Label lines are not counted: Print A is 0 and the Goto is 1, which makes 2 the first
        // address past the end.
        QCOMPARE(marks[1].text,
                 QStringLiteral("This jump goes to address 2, past the program's end: the "
                                "program's 2 instructions have the addresses 0 to 1."));
        QCOMPARE(ListingMarks(Framed({"0x2003  Goto L7:"}))[0].text,
                 QStringLiteral("No line is label L7: this jump goes to address 3, left from "
                                "before."));
    }

    // Marks are found, never made: the editor's lines and table stay as they are.
    void marksChangeNothing() {
        ListingEditor ed;
        // The jump is loaded with address 0, where L1 stands at first. The expected "3:p"
        // therefore also needs the button press to rewrite it to the new L1's address, 2.
        ed.LoadListing({Label(1), "0x4200  Print A", "0x2000  Goto L1:"});
        ParamTexts texts = DefaultParamTexts();
        ed.PressButton(16, texts);  // a second L1 at the end
        // Taken after the button press and before the check, so that the comparisons below show
        // only what ListingMarks does.
        const QList<QByteArray> lines = ed.lines();
        const auto table = ed.labelAddress();
        QCOMPARE(Summary(ListingMarks(lines)), (QStringList{"1:d", "3:p", "4:d"}));
        QCOMPARE(ed.lines(), lines);
        QCOMPARE(ed.labelAddress(), table);
    }

    void listingForm_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("form");
        QTest::newRow("instruction") << QByteArray("0x0105  A = 5") << true;
        // A word with no text after it is enough, and lower-case hex digits count, though the x
        // itself must be lower case.
        QTest::newRow("bare word") << QByteArray("0x4a00") << true;
        QTest::newRow("label") << Label(12) << true;
        QTest::newRow("remark") << kSp14 + "Rem hello" << true;
        // Starts like an instruction, but a comma comes where the third of four hex digits should
        // be.
        QTest::newRow("short hex") << QByteArray("0x12,0x34") << false;
        QTest::newRow("not hex") << QByteArray("0xZZ00  bad") << false;
        QTest::newRow("upper X") << QByteArray("0X0105  A = 5") << false;
        QTest::newRow("csv") << QByteArray("time_ms,A") << false;
        QTest::newRow("prose") << QByteArray("Buy milk") << false;
        QTest::newRow("spaces") << QByteArray("    ") << false;
    }
    void listingForm() {
        QFETCH(QByteArray, line);
        QFETCH(bool, form);
        QCOMPARE(HasListingForm(line), form);
    }

    // The one check behind "Open"'s warning and morvane-cli's refusal.
    void fileFault_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("fault");  // a word of the message, empty for none
        QTest::newRow("a listing") << QByteArray("0x0105  A = 5\r\n0x4900  End\r\n") << QString();
        QTest::newRow("empty file") << QByteArray() << QString();
        // Lines of at most one byte do not count as foreign content, so this file passes like an
        // empty one. The two-byte "12" in the sample data below does count.
        QTest::newRow("blank and one-byte lines") << QByteArray("\r\n\r\nx\r\n") << QString();
        // One line in listing form is enough to clear a file of the "no line" fault.
        QTest::newRow("notes among listing lines")
            << QByteArray("my program\r\n0x4900  End\r\n") << QString();
        QTest::newRow("notes") << QByteArray("Buy milk\nCall Anna\n") << "no line";
        QTest::newRow("csv") << QByteArray("time_ms,A\r\n0,12\r\n4,13\r\n") << "no line";
        QTest::newRow("sample data") << QByteArray("12\r\n200\r\n") << "no line";
        // The length is given because a QByteArray built from a plain literal would stop at the
        // first zero byte. The 0x1A before the zeros does not hide them: NUL is looked for in the
        // whole file.
        QTest::newRow("picture") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << "NUL";
        QTest::newRow("NUL in an instruction line")
            << QByteArray("0x4A00  Nop\0z\r\n", 15) << "NUL";
        // The byte E9 opens a three-byte sequence in UTF-8, but a carriage return follows, so the
        // text is invalid.
        QTest::newRow("Latin-1 remark") << kSp14 + "Rem caf\xe9\r\n0x4900  End\r\n"
                                        << "UTF-8";
        QTest::newRow("UTF-8 micro sign")
            << QByteArray("0x1805  Delay \xc2\xb5s = 5\r\n") << QString();
        QTest::newRow("control character") << QByteArray("0x4900  End\x01\r\n") << "control";
        // FF is invalid UTF-8 and 01 is a control character. Either would be a fault before the
        // 0x1A, but here both are ignored.
        QTest::newRow("after Ctrl-Z nothing counts but NUL")
            << QByteArray("0x4900  End\r\n\x1a\xff\x01 junk") << QString();
    }
    void fileFault() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, fault);
        const std::optional<QString> found = ListingFileFault(bytes);
        if (fault.isEmpty()) {
            // The message may be evaluated even when the check passes, so value_or supplies a
            // string when found holds none.
            QVERIFY2(!found, qPrintable(found.value_or(QString())));
        } else {
            // Must come first, since the next line dereferences found.
            QVERIFY(found.has_value());
            QVERIFY2(found->contains(fault), qPrintable(*found));
        }
    }

    void lacksInstructions_data() {
        QTest::addColumn<QList<QByteArray>>("program");
        QTest::addColumn<bool>("lacks");
        // With only the two markers there is no content to complain about, so the answer is false
        // although no instruction is present. Remarks and labels alone do give true.
        QTest::newRow("empty listing") << QList<QByteArray>{} << false;
        QTest::newRow("one instruction") << QList<QByteArray>{"0x4900  End"} << false;
        QTest::newRow("remarks and labels") << QList<QByteArray>{kSp14 + "Rem a", Label(1)} << true;
        QTest::newRow("a CSV opened") << QList<QByteArray>{"time_ms,A", "0,12"} << true;
    }
    void lacksInstructions() {
        QFETCH(QList<QByteArray>, program);
        QFETCH(bool, lacks);
        QCOMPARE(LacksInstructions(Framed(program)), lacks);
    }
};

// Runs without a GUI application object, so the tests need no display, and nothing used here may
// create a widget. The moc include below is needed because the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(TestListingCheck)
#include "test_listingcheck.moc"
