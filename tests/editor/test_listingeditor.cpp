/*
 * Drives a ListingEditor with button presses, key presses and whole-file loads, then compares its
 * lines, selection, counters and label table with exact values. Press tests mostly go through Run,
 * which turns a short script into editor calls; load tests hand LoadListing a list of lines. The
 * start marker holds index 0, so program line N has index N, while instruction addresses start at
 * 0 and skip label and remark lines. Every test builds its own editor, which matters because
 * neither New nor a load clears the label table.
 */
#include <QtTest>

#include "editor/listingeditor.h"
#include "editor/numbers.h"

using namespace editor;

namespace {

// Label and remark lines carry this padding where instruction lines have their 0x word, and
// comparisons are byte for byte.
const QByteArray kSp14(14, ' ');

QByteArray Label(int n) {
    return kSp14 + "L" + QByteArray::number(n) + ":";
}

// Runs a press script on the editor: "eN=text" sets EditN, "pT" presses the button with Tag T,
// "sI" selects index I, "d" is the Delete key, "kC" any key code, "n" is "New". Steps are
// separated by "|".
void Run(ListingEditor& ed, ParamTexts& texts, const QByteArray& script) {
    // The first character picks the action, so a step needs at least one. The texts change in
    // place: after "p16" the new label number is in Edit5 and Edit6, and a following "p17" jumps
    // to it without an "e" step. A ConvertError is not caught here, so it skips the remaining
    // steps.
    for (const QByteArray& step : script.split('|')) {
        const QByteArray arg = step.mid(1);
        switch (step[0]) {
            case 'e': {
                // Only the first '=' separates, so the text may hold more of them, but not '|',
                // which has already split the script.
                const qsizetype eq = arg.indexOf('=');
                texts.edit[arg.left(eq).toInt()] = arg.mid(eq + 1);
                break;
            }
            case 'p':
                ed.PressButton(arg.toInt(), texts);
                break;
            case 's':
                ed.setSelected(arg.toInt());
                break;
            case 'd':
                ed.DeleteKey(46);
                break;
            case 'k':
                ed.DeleteKey(arg.toInt());
                break;
            case 'n':
                ed.New(texts);
                break;
            default:
                // QFAIL records the failure and returns from Run only; the calling test goes on
                // with its own checks.
                QFAIL(step.constData());
        }
    }
}

// Cuts the first and last line without looking at them, so a lost marker would show up as a wrong
// program only by chance; presses() checks Framed first for that reason.
QList<QByteArray> Program(const ListingEditor& ed) {
    const QList<QByteArray>& l = ed.lines();
    return l.mid(1, l.size() - 2);
}

bool Framed(const ListingEditor& ed) {
    return ed.lines().size() >= 2 && ed.lines().first() == kStartMarker &&
           ed.lines().last() == kEndMarker;
}

}  // namespace

class TestListingEditor : public QObject {
    Q_OBJECT
  private slots:
    void startsEmpty() {
        const ListingEditor ed;
        QCOMPARE(ed.lines(), (QList<QByteArray>{"        <<<", "        >>>"}));
        QCOMPARE(ed.selected(), 1);
        QCOMPARE(ed.instructionCount(), 0);
        QCOMPARE(ed.labelCounter(), 0);
        // Entries 240 to 255 start out holding their own number, the rest 0. The rows for labels
        // 245 and 250 below rest on this.
        for (int k = 0; k < 256; ++k) QCOMPARE(int(ed.labelAddress()[k]), k >= 240 ? k : 0);
    }

    void presses_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QList<QByteArray>>("program");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QList<int>>("labels");  // pairs: label number, address

        const QByteArray example = "e1=5|p0|p16|p25|p20";
        QTest::newRow("first press")
            << QByteArray("p0") << QList<QByteArray>{"0x0101  A = 1"} << 2 << QList<int>{};
        // Edit1 gives 0x0105 at address 0. The label takes no address, so L1 is 1, the address of
        // the line after it, and the jump gets 01 as its low byte. Four lines inserted at index 1
        // onward push the end marker, still selected, to index 5.
        QTest::newRow("worked example")
            << example
            << QList<QByteArray>{"0x0105  A = 5", Label(1), "0x2900  A = A - 1",
                                 "0x2301  If A>B Goto L1:"}
            << 5 << QList<int>{1, 1};
        QTest::newRow("insert above an instruction")
            << example + "|s3|p56"
            << QList<QByteArray>{"0x0105  A = 5", Label(1), "0x4A00  Nop", "0x2900  A = A - 1",
                                 "0x2301  If A>B Goto L1:"}
            << 4 << QList<int>{1, 1};
        // Index 2 is the label line. The Nop goes in before it and takes address 1, so L1 moves to
        // 2 and the jump is rewritten from 0x2301 to 0x2302. In the row above, the Nop lands after
        // the label and L1 stays at 1.
        QTest::newRow("insert above the label")
            << example + "|s2|p56"
            << QList<QByteArray>{"0x0105  A = 5", "0x4A00  Nop", Label(1), "0x2900  A = A - 1",
                                 "0x2302  If A>B Goto L1:"}
            << 3 << QList<int>{1, 2};
        QTest::newRow("remark") << QByteArray("e7=Hello \xC2\xB5|p57")
                                << QList<QByteArray>{kSp14 + "Rem Hello \xC2\xB5"} << 2
                                << QList<int>{};
        // 250 is 0xFA. The Nop moves every instruction down by one, but a gosub whose low byte is
        // in F0 to FF is not rewritten.
        QTest::newRow("gosub 250 keeps its fixed address")
            << QByteArray("e5=250|p18|p24|s1|p56")
            << QList<QByteArray>{"0x4A00  Nop", "0x21FA  Gosub L250:", "0x2800  A = A + 1"} << 2
            << QList<int>{250, 250};
        // Here label 240 already has address 1 when the gosub is pressed, so its low byte is not
        // in F0 to FF and it follows the label to address 2. The byte in the line decides, not the
        // label number.
        QTest::newRow("gosub 240 to a real label is patched")
            << QByteArray("p24|e5=239|p16|p18|s1|p56")
            << QList<QByteArray>{"0x4A00  Nop", "0x2800  A = A + 1", Label(240),
                                 "0x2102  Gosub L240:"}
            << 2 << QList<int>{240, 2};
        QTest::newRow("goto 245 without label")
            << QByteArray("e5=245|p17") << QList<QByteArray>{"0x20F5  Goto L245:"} << 2
            << QList<int>{245, 245};
        QTest::newRow("never-used label is 0")
            << QByteArray("e6=7|p22") << QList<QByteArray>{"0x2500  C*Goto L7:"} << 2
            << QList<int>{7, 0};
        // L1 is at 2 when its line, index 3, is deleted. The Nop then shifts the code, yet with no
        // label line left nothing updates the entry, so the jump stays 0x2002.
        QTest::newRow("deleted label keeps its last address")
            << QByteArray("p24|p24|p16|p17|s3|d|s1|p56")
            << QList<QByteArray>{"0x4A00  Nop", "0x2800  A = A + 1", "0x2800  A = A + 1",
                                 "0x2002  Goto L1:"}
            << 2 << QList<int>{1, 2};
        QTest::newRow("New keeps the label table")
            << QByteArray("p24|p24|p16|n|e5=1|p17") << QList<QByteArray>{"0x2002  Goto L1:"} << 2
            << QList<int>{1, 2};
        // Setting Edit5 back to 0 makes the second press number its label 1 again. The first L1
        // line is at address 0, the second at 1, and the later line overwrites the entry.
        QTest::newRow("last label line wins")
            << QByteArray("p16|p24|e5=0|p16|p17")
            << QList<QByteArray>{Label(1), "0x2800  A = A + 1", Label(1), "0x2001  Goto L1:"} << 5
            << QList<int>{1, 1};
        QTest::newRow("start marker selected inserts nothing")
            << QByteArray("p24|s0|p25") << QList<QByteArray>{"0x2800  A = A + 1"} << 0
            << QList<int>{};
        // Nothing is inserted, but the two instruction presses still count, and the label's entry
        // is set to 2 from that count instead of from a line's position.
        QTest::newRow("no selection: label gets provisional address")
            << QByteArray("s-1|p24|p24|p16") << QList<QByteArray>{} << -1 << QList<int>{1, 2};
        QTest::newRow("delete first line")
            << QByteArray("p24|p25|s1|d") << QList<QByteArray>{"0x2900  A = A - 1"} << 1
            << QList<int>{};
        // The selection index stays at 2, and with one line gone that is where the end marker now
        // sits.
        QTest::newRow("delete last line selects end marker")
            << QByteArray("p24|p25|s2|d") << QList<QByteArray>{"0x2800  A = A + 1"} << 2
            << QList<int>{};
        QTest::newRow("delete on start marker")
            << QByteArray("p24|s0|d") << QList<QByteArray>{"0x2800  A = A + 1"} << 0
            << QList<int>{};
        QTest::newRow("delete on end marker")
            << QByteArray("p24|d") << QList<QByteArray>{"0x2800  A = A + 1"} << 2 << QList<int>{};
        QTest::newRow("delete with nothing selected")
            << QByteArray("p24|s-1|d") << QList<QByteArray>{"0x2800  A = A + 1"} << -1
            << QList<int>{};
        QTest::newRow("other key") << QByteArray("p24|s1|k45")
                                   << QList<QByteArray>{"0x2800  A = A + 1"} << 1 << QList<int>{};
        // Index 2 is the A = A + 1 line between the two labels. Without it L2 drops from address 1
        // to 0, and the jump goes from 0x2001 to 0x2000 in the same key press.
        QTest::newRow("deleting a label line re-resolves")
            << QByteArray("p16|p24|p16|p17|s2|d")
            << QList<QByteArray>{Label(1), Label(2), "0x2000  Goto L2:"} << 2 << QList<int>{2, 0};
    }
    void presses() {
        QFETCH(QByteArray, script);
        QFETCH(QList<QByteArray>, program);
        QFETCH(int, selected);
        QFETCH(QList<int>, labels);
        ListingEditor ed;
        ParamTexts texts = DefaultParamTexts();
        Run(ed, texts, script);
        QVERIFY(Framed(ed));
        QCOMPARE(Program(ed), program);
        QCOMPARE(ed.selected(), selected);
        // Steps through the list two at a time: {1, 2} means entry 1 must hold 2. An empty list
        // checks nothing.
        for (qsizetype i = 0; i + 1 < labels.size(); i += 2)
            QCOMPARE(int(ed.labelAddress()[labels[i]]), labels[i + 1]);
    }

    void labelButton_data() {
        QTest::addColumn<QByteArray>("edit5");
        QTest::addColumn<int>("label");
        QTest::newRow("default") << QByteArray("0") << 1;
        QTest::newRow("9") << QByteArray("9") << 10;
        QTest::newRow("254") << QByteArray("254") << 255;
        // The new label is the low 16 bits of Edit5 plus 1: 0x10000 leaves 0, so the label is 1.
        QTest::newRow("low 16 bits") << QByteArray("0x10000") << 1;
        // The label button accepts letters, whereas a jump with letters raises an error (see
        // pressErrors).
        QTest::newRow("letters read as 0") << QByteArray("abc") << 1;
    }
    void labelButton() {
        QFETCH(QByteArray, edit5);
        QFETCH(int, label);
        ListingEditor ed;
        ParamTexts texts = DefaultParamTexts();
        texts.edit[5] = edit5;
        // A value no row expects, which shows that the press overwrites Edit6 and does not read it
        // for the number.
        texts.edit[6] = "77";
        ed.PressButton(16, texts);
        QCOMPARE(Program(ed), QList<QByteArray>{Label(label)});
        QCOMPARE(texts.edit[5], QByteArray::number(label));
        QCOMPARE(texts.edit[6], QByteArray::number(label));
        QCOMPARE(ed.labelCounter(), label);
        // The press counted and then uncounted itself.
        QCOMPARE(ed.instructionCount(), 0);
        QCOMPARE(ed.selected(), 2);
    }

    void counters() {
        ListingEditor ed;
        ParamTexts texts = DefaultParamTexts();
        // The count goes 1 after "p24", stays 1 through the remark and label, and is 2 after
        // "p25". With the start marker selected, "p24" inserts nothing but still makes it 3.
        Run(ed, texts, "p24|p57|p16|p25|s0|p24|s3|d");
        QCOMPARE(ed.instructionCount(), 3);  // Rem and Label uncount, Delete does not count
        QCOMPARE(ed.labelCounter(), 1);
        texts.edit[1] = "x";
        texts.edit[7] = "y";
        // New puts Edit5 and Edit6 back to 0 and 1 but leaves the other edits, here 1 and 7, as
        // typed.
        Run(ed, texts, "e5=9|e6=8|n");
        QCOMPARE(ed.instructionCount(), 0);
        QCOMPARE(ed.labelCounter(), 0);
        QCOMPARE(texts.edit[5], QByteArray("0"));
        QCOMPARE(texts.edit[6], QByteArray("1"));
        QCOMPARE(texts.edit[1], QByteArray("x"));
        QCOMPARE(texts.edit[7], QByteArray("y"));
        QCOMPARE(ed.lines(), (QList<QByteArray>{kStartMarker, kEndMarker}));
        QCOMPARE(ed.selected(), 1);
    }

    void scrollsToEndOnInsert() {
        ListingEditor ed;
        ParamTexts texts = DefaultParamTexts();
        const quint64 serial = ed.scrollSerial();
        Run(ed, texts, "p24|p24|s1|p25");
        // Three inserted lines and two markers make 4 the last index. The third press inserts at
        // index 1 and still scrolls to the end; the serial rises once per insertion, not on
        // selecting.
        QCOMPARE(ed.topIndex(), 4);
        QCOMPARE(ed.scrollSerial(), serial + 3);
    }

    // A refused or failed press leaves what happened before the failure and nothing after.
    void pressErrors_data() {
        QTest::addColumn<QByteArray>("setup");
        QTest::addColumn<QByteArray>("edits");  // "N=text"
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QList<QByteArray>>("program");
        QTest::addColumn<int>("countDelta");
        QTest::newRow("bad hex parameter")
            << QByteArray("p24") << QByteArray("1=0xZZ") << 0 << "\"$ZZ\" is an invalid integer"
            << QList<QByteArray>{"0x2800  A = A + 1"} << 0;
        QTest::newRow("jump to label 300 refused")
            << QByteArray("p24") << QByteArray("5=300") << 17 << "Label 300 is outside 0 to 255"
            << QList<QByteArray>{"0x2800  A = A + 1"} << 0;
        // Tag 20 takes its label from Edit6, while tag 17 above takes it from Edit5.
        QTest::newRow("jump to label -1 refused")
            << QByteArray("p24") << QByteArray("6=-1") << 20 << "Label -1 is outside 0 to 255"
            << QList<QByteArray>{"0x2800  A = A + 1"} << 0;
        QTest::newRow("label 256 refused")
            << QByteArray("p24") << QByteArray("5=255") << 16 << "Label 256 is outside 0 to 255"
            << QList<QByteArray>{"0x2800  A = A + 1"} << 0;
        // The low 16 bits of -1 are 65535, and adding 1 gives 65536. The sum is not cut back to 16
        // bits, or this would pass as label 0.
        QTest::newRow("label 65536 refused")
            << QByteArray("p24") << QByteArray("5=-1") << 16 << "Label 65536 is outside 0 to 255"
            << QList<QByteArray>{"0x2800  A = A + 1"} << 0;
        // The range refusals happen before anything is inserted or counted. Letters are only
        // caught once the line is in, so the line and its count remain.
        QTest::newRow("jump with letters is inserted, then fails")
            << QByteArray("p24") << QByteArray("5=abc") << 17 << "\"abc\" is an invalid integer"
            << QList<QByteArray>{"0x2800  A = A + 1", "0x2000  Goto Labc:"} << 1;
    }
    void pressErrors() {
        QFETCH(QByteArray, setup);
        QFETCH(QByteArray, edits);
        QFETCH(int, tag);
        QFETCH(QString, message);
        QFETCH(QList<QByteArray>, program);
        QFETCH(int, countDelta);
        ListingEditor ed;
        ParamTexts texts = DefaultParamTexts();
        Run(ed, texts, setup);
        Run(ed, texts, "e" + edits);
        // Taken after the edits, so the comparison below shows that a failed press leaves Edit5
        // and Edit6 as typed, even for the label button.
        const ParamTexts before = texts;
        const qint32 count = ed.instructionCount();
        const quint8 entry1 = ed.labelAddress()[1];
        try {
            ed.PressButton(tag, texts);
            QFAIL("no error raised");
        } catch (const ConvertError& e) {
            QCOMPARE(ErrorMessage(e), message);
        }
        QCOMPARE(Program(ed), program);
        QCOMPARE(ed.instructionCount(), count + countDelta);
        QCOMPARE(ed.labelAddress()[1], entry1);
        QCOMPARE(ed.labelCounter(), 0);
        QCOMPARE(texts.edit[5], before.edit[5]);
        QCOMPARE(texts.edit[6], before.edit[6]);
    }

    // A bad line stays in the way of every later change until it is removed.
    void badJumpLineBlocksUntilDeleted() {
        ListingEditor ed;
        ParamTexts texts = DefaultParamTexts();
        Run(ed, texts, "e5=abc");
        QVERIFY_THROWS_EXCEPTION(ConvertError, ed.PressButton(17, texts));
        texts.edit[5] = "4";
        const QList<QByteArray> before = ed.lines();
        QVERIFY_THROWS_EXCEPTION(ConvertError, ed.PressButton(16, texts));
        QVERIFY(ed.lines() != before);
        // The label line went in and pass 1 placed it; the press's own last step did not run.
        QCOMPARE(Program(ed), (QList<QByteArray>{"0x2000  Goto Labc:", Label(5)}));
        QCOMPARE(int(ed.labelAddress()[5]), 1);
        // The jump counted 1 and the label press counted another. The label press normally takes
        // its own count back at the end, a step the error skipped.
        QCOMPARE(ed.instructionCount(), 2);
        QCOMPARE(texts.edit[5], QByteArray("5"));
        ed.setSelected(1);
        QVERIFY(ed.DeleteKey(46));
        QCOMPARE(Program(ed), QList<QByteArray>{Label(5)});
        QCOMPARE(int(ed.labelAddress()[5]), 0);
        // Index 1 is still selected and now holds the label, so the instruction goes in above it
        // and L5 moves from 0 to 1. This press succeeds because the bad line is gone.
        ed.PressButton(24, texts);
        QCOMPARE(int(ed.labelAddress()[5]), 1);
    }

    void resolution_data() {
        QTest::addColumn<QList<QByteArray>>("file");
        QTest::addColumn<QList<QByteArray>>("program");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QList<int>>("labels");
        QTest::addColumn<int>("skippedJump");  // the first jump label left alone; -1: none
        // L2 is at 1 and L3 at 2. The first jump stands before its label, so all labels must be
        // placed before any jump is patched.
        QTest::newRow("forward and backward jumps")
            << QList<QByteArray>{"0x2000  Goto L3:", Label(2), "0x2800  A = A + 1", Label(3),
                                 "0x2600  D*Goto L2:"}
            << QList<QByteArray>{"0x2002  Goto L3:", Label(2), "0x2800  A = A + 1", Label(3),
                                 "0x2601  D*Goto L2:"}
            << QString() << QList<int>{2, 1, 3, 2} << -1;
        QTest::newRow("gosub F0..FF left alone, other gosub patched")
            << QList<QByteArray>{"0x21F3  Gosub L1:", "0x2177  Gosub L1:", Label(1)}
            << QList<QByteArray>{"0x21F3  Gosub L1:", "0x2102  Gosub L1:", Label(1)} << QString()
            << QList<int>{1, 2} << -1;
        // The jumps keep their old low bytes AB and CD, and a jump without label text is left
        // alone without an error. The four instructions put L4 at 4. Label 300 is reported, not
        // -1, because it comes first.
        QTest::newRow("out-of-range label and jumps skipped")
            << QList<QByteArray>{Label(300), "0x20AB  Goto L300:", "0x20CD  Goto L-1:",
                                 "0x2000",   "0x2800  A = A + 1",  Label(4)}
            << QList<QByteArray>{Label(300), "0x20AB  Goto L300:", "0x20CD  Goto L-1:",
                                 "0x2000",   "0x2800  A = A + 1",  Label(4)}
            << QString() << QList<int>{4, 4, 44, 99} << 300;
        // The remark takes no address but both odd 0x lines do, so L1 is at 2.
        QTest::newRow("non-jump lines untouched")
            << QList<QByteArray>{"0x1BFF  L whatever:", kSp14 + "Rem L1:", "0x4A  odd", Label(1)}
            << QList<QByteArray>{"0x1BFF  L whatever:", kSp14 + "Rem L1:", "0x4A  odd", Label(1)}
            << QString() << QList<int>{1, 2} << -1;
        // The labels are all placed first, so L1 is 4. The first jump is patched, the second
        // raises the error, and the third keeps its 00.
        QTest::newRow("bad jump stops pass 2 there")
            << QList<QByteArray>{"0x2000  Goto L1:", "0x2000  Goto Lx:", "0x2000  Goto L1:",
                                 "0x2800", Label(1)}
            << QList<QByteArray>{"0x2004  Goto L1:", "0x2000  Goto Lx:", "0x2000  Goto L1:",
                                 "0x2800", Label(1)}
            << "\"x\" is an invalid integer" << QList<int>{1, 4} << -1;
        // The unreadable word still takes an address, which puts L1 at 3; it only fails when the
        // jumps are patched.
        QTest::newRow("bad hex instruction stops pass 2")
            << QList<QByteArray>{"0x2000  Goto L1:", "0xZZ00  junk", "0x2000  Goto L1:", Label(1)}
            << QList<QByteArray>{"0x2003  Goto L1:", "0xZZ00  junk", "0x2000  Goto L1:", Label(1)}
            << "\"$ZZ\" is an invalid integer" << QList<int>{1, 3} << -1;
        // L1 is placed before the bad line and keeps its address 1. L4 comes after it and is never
        // placed, so its entry stays 0.
        QTest::newRow("bad label line stops pass 1")
            << QList<QByteArray>{"0x2800", Label(1), kSp14 + "Lx:",
                                 "0x2800", Label(4), "0x2000  Goto L4:"}
            << QList<QByteArray>{"0x2800", Label(1), kSp14 + "Lx:",
                                 "0x2800", Label(4), "0x2000  Goto L4:"}
            << "\"x\" is an invalid integer" << QList<int>{1, 1, 4, 0} << -1;
    }
    void resolution() {
        QFETCH(QList<QByteArray>, file);
        QFETCH(QList<QByteArray>, program);
        QFETCH(QString, error);
        QFETCH(QList<int>, labels);
        QFETCH(int, skippedJump);
        ListingEditor ed;
        ed.labelAddress()[44] = 99;  // where label 300 would land if wrapped
        QString raised;
        try {
            ed.LoadListing(file);
        } catch (const ConvertError& e) {
            raised = ErrorMessage(e);
        }
        QCOMPARE(raised, error);
        QCOMPARE(Program(ed), program);
        // The end marker is selected after a load even when the resolution raised an error.
        QCOMPARE(ed.selected(), int(ed.lines().size()) - 1);
        for (qsizetype i = 0; i + 1 < labels.size(); i += 2)
            QCOMPARE(int(ed.labelAddress()[labels[i]]), labels[i + 1]);
        // What "Open" reports; a load without resolution leaves none behind.
        QCOMPARE(ed.skippedJumpLabel().value_or(-1), skippedJump);
        // With resolution off, the rows with bad lines must load without an error, since nothing
        // here catches one.
        ed.LoadListing(file, false);
        QCOMPARE(ed.skippedJumpLabel(), std::nullopt);
    }

    void addressesWrapAt256() {
        // The label follows 300 instructions, and an entry holds one byte: 300 - 256 = 44, which
        // is 0x2C in the jump.
        QList<QByteArray> file(300, "0x4A00  Nop");
        file << Label(9) << "0x2000  Goto L9:";
        ListingEditor ed;
        ed.LoadListing(file);
        QCOMPARE(int(ed.labelAddress()[9]), 44);
        QCOMPARE(ed.lines().at(302), QByteArray("0x202C  Goto L9:"));
    }

    void loadDropsShortLinesAndResets() {
        ListingEditor ed;
        ParamTexts texts = DefaultParamTexts();
        Run(ed, texts, "p24|p16|s1");
        ed.labelAddress()[200] = 17;
        // Lines under two bytes are dropped. The length is in bytes, so the single two-byte UTF-8
        // character stays, as do the two spaces. Neither takes an address, which leaves L3 at 1.
        ed.LoadListing({"", "x", "0x2800  A = A + 1", "\xC2\xB5", "  ", Label(3)});
        QCOMPARE(Program(ed), (QList<QByteArray>{"0x2800  A = A + 1", "\xC2\xB5", "  ", Label(3)}));
        QCOMPARE(ed.selected(), 5);
        QCOMPARE(ed.instructionCount(), 0);
        QCOMPARE(ed.labelCounter(), 0);
        QCOMPARE(int(ed.labelAddress()[200]), 17);
        QCOMPARE(int(ed.labelAddress()[3]), 1);
    }
};

// Runs the tests without creating an application object, so nothing tested here may need one. The
// moc include has to follow because the Q_OBJECT class is defined in this .cpp.
QTEST_APPLESS_MAIN(TestListingEditor)
#include "test_listingeditor.moc"
