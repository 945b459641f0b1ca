/*
 * Tests the checks that find where a listing would reach the board otherwise than it reads, along
 * with the smaller checks on typed parameters, single lines and whole files. Most cases are
 * tables: a slot ending in _data fills rows, and Qt Test runs the slot of the same name once per
 * row. Framed puts the start and end markers around a program, so the marker takes index 0 and a
 * mark's line equals the position in the row counted from 1. Summary shortens marks to codes and
 * Texts to sentences, which the slots compare with literals. Some cases build their lines through
 * ListingEditor, so that its output is checked too.
 */
#include <QtTest>

#include "editor/listingcheck.h"
#include "editor/listingeditor.h"
#include "editor/numbers.h"

using namespace editor;

namespace {

// Labels and remarks stand behind 14 spaces. The prefix is part of the form: the rows below with
// "L1:" or "  L1:" expect the line not to be taken as a label.
const QByteArray kSp14(14, ' ');

// Label(1) gives 14 spaces and "L1:". The number is not limited here, so a row can also ask for a
// label such as 300.
QByteArray Label(int n) {
    return kSp14 + "L" + QByteArray::number(n) + ":";
}

// The list is taken by value, so the markers go into a copy and the caller's program stays
// unframed.
QList<QByteArray> Framed(QList<QByteArray> program) {
    program.prepend(kStartMarker);
    program.append(kEndMarker);
    return program;
}

// "line:kind" for each mark, kind d (duplicate label), n (no such label), p (past the end),
// x (not a listing line), w (address wrap), v (parameter value).
QStringList Summary(const std::vector<LineMark>& marks) {
    QStringList out;
    for (const LineMark& m : marks) {
        // The last branch takes whatever is not named above it, so a new MarkKind would show up as
        // "v" until it gets its own letter here.
        const char kind = m.kind == MarkKind::DuplicateLabel   ? 'd'
                          : m.kind == MarkKind::NoSuchLabel    ? 'n'
                          : m.kind == MarkKind::PastEnd        ? 'p'
                          : m.kind == MarkKind::NotListingLine ? 'x'
                          : m.kind == MarkKind::AddressWrap    ? 'w'
                                                               : 'v';
        // This is the raw index with the start marker as 0, unlike the number in Texts: the same
        // mark reads "257:w" here and "258: ..." there.
        out << QStringLiteral("%1:%2").arg(m.line).arg(QLatin1Char(kind));
    }
    return out;
}

// A text for each mark of the listing, "line: text" with the line as the user counts it.
QStringList Texts(const std::vector<LineMark>& marks) {
    QStringList out;
    for (const LineMark& m : marks)
        out << QStringLiteral("%1: %2").arg(UserLineNumber(m.line)).arg(m.text);
    return out;
}

// 304 words: 300 "Nop", L1, three more and a jump back to L1, built by presses as a user
// would, so the jump's digits are the resolution's.
QList<QByteArray> LongListing() {
    ListingEditor ed;
    ParamTexts texts = DefaultParamTexts();
    for (int i = 0; i < 300; ++i) ed.PressButton(56, texts);
    texts.edit[5] = "0";
    ed.PressButton(16, texts);  // L1
    for (int i = 0; i < 3; ++i) ed.PressButton(56, texts);
    ed.PressButton(17, texts);  // Goto L1
    return ed.lines();
}

}  // namespace

// The slots share no fields. Each builds its own lines or its own editor, so they can run alone or
// in another order.
class TestListingCheck : public QObject {
    Q_OBJECT
  private slots:
    // Line numbers count from the start marker (0), so the first program line is 1.
    void marks_data() {
        QTest::addColumn<QList<QByteArray>>("program");
        QTest::addColumn<QStringList>("marks");
        QTest::newRow("a sound loop")
            << QList<QByteArray>{"0x0105  A = 5", Label(1), "0x2900  A = A - 1",
                                 "0x2301  If A>B Goto L1:"}
            << QStringList{};
        // Here "Print A" has address 0 and the jump address 1, so the program has two
        // instructions. The second L1 comes after both and gets address 2, which is the jump's 02
        // and lies past the end. Both label lines are marked as duplicates.
        QTest::newRow("empty") << QList<QByteArray>{} << QStringList{};
        // "Label L" after "Open" with Edit5 at 0: the old jump now goes to the new L1, at
        // the end.
        QTest::newRow("second L1 at the end")
            << QList<QByteArray>{Label(1), "0x4200  Print A", "0x2002  Goto L1:", Label(1)}
            << QStringList{"1:d", "3:p", "4:d"};
        QTest::newRow("jump to nowhere")
            << QList<QByteArray>{"0x4A00  Nop", "0x2000  Goto L3:", "0x4900  End"}
            << QStringList{"2:n"};
        // The high bytes 0x20 to 0x26 are the jump opcodes. The first six here and the plain Goto
        // of the row above cover them, so a new jump kind needs a line of its own.
        QTest::newRow("every jump kind to nowhere")
            << QList<QByteArray>{"0x2200  If A=B Goto L3:", "0x2300  If A>B Goto L3:",
                                 "0x2400  If A<B Goto L3:", "0x2500  C*Goto L3:",
                                 "0x2600  D*Goto L3:",      "0x2100  Gosub L3:"}
            << QStringList{"1:n", "2:n", "3:n", "4:n", "5:n", "6:n"};
        // The low bytes F0 and FF are 240 and 255. These Gosub targets need no label line, and
        // their addresses past the two or three instructions of the program draw no mark either.
        QTest::newRow("built-in Gosub 240 and 255")
            << QList<QByteArray>{"0x21F0  Gosub L240:", "0x21FF  Gosub L255:", "0x4900  End"}
            << QStringList{};
        // F5 is 245, far past the two instructions, yet the one mark expected is "no such label":
        // a missing label takes the place of the past-the-end mark.
        QTest::newRow("Goto 245 is no built-in")
            << QList<QByteArray>{"0x20F5  Goto L245:", "0x4900  End"} << QStringList{"1:n"};
        // Two instructions have the addresses 0 and 1. The label after them is found, so the mark
        // is about address 2 and not about the label.
        QTest::newRow("Gosub to a real label past the end")
            << QList<QByteArray>{"0x2102  Gosub L2:", "0x4900  End", Label(2)}
            << QStringList{"1:p"};
        QTest::newRow("label at the end, jumped to from before")
            << QList<QByteArray>{"0x2201  If A=B Goto L1:", Label(1)} << QStringList{"1:p"};
        // L1 itself is at address 0, but the digits say 9 and the program has one instruction. The
        // mark follows the digits in the line, not the place of the label.
        QTest::newRow("stale digits past the end")
            << QList<QByteArray>{Label(1), "0x2009  Goto L1:"} << QStringList{"2:p"};
        // The label line is there, and still the jump counts as having no label: 300 is not
        // accepted as a label number.
        QTest::newRow("label 300 and a jump to it")
            << QList<QByteArray>{Label(300), "0x2000  Goto L300:"} << QStringList{"2:n"};
        QTest::newRow("letters as label number")
            << QList<QByteArray>{Label(1), "0x2000  Goto Lab:"} << QStringList{"2:n"};
        // All three label lines are marked, not just the later ones. The jump is not: the last L4
        // follows one "Nop", so its address is 1, which is the jump's own and within the two
        // instructions.
        QTest::newRow("three of one label")
            << QList<QByteArray>{Label(4), "0x4A00  Nop", Label(4), Label(4), "0x2001  Goto L4:"}
            << QStringList{"1:d", "3:d", "4:d"};
        // ListingMarks passes over the unreadable first line, which ListingProblems marks with
        // "x". The last line has a jump opcode, 0x24, but no label in its text, so it counts as a
        // jump to nowhere. The Goto draws no mark: L1 is defined and address 0 is inside the
        // program.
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
        for (const LineMark& m : found) QVERIFY(!m.text.isEmpty());
    }

    // The texts name the label and the addresses.
    void markTexts() {
        const auto marks =
            ListingMarks(Framed({Label(1), "0x4200  Print A", "0x2002  Goto L1:", Label(1)}));
        // The size is compared first because a failed QCOMPARE leaves the slot, so the indexing
        // below can't run past the vector.
        QCOMPARE(marks.size(), size_t(3));
        // The sentence counts lines as the user does, so the labels at indexes 1 and 4 are named
        // as 2 and 5.
        QCOMPARE(marks[0].text,
                 QStringLiteral("Label L1 is on more than one line (2, 5): every jump to L1 goes "
                                "to the last of them."));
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
        ed.LoadListing({Label(1), "0x4200  Print A", "0x2000  Goto L1:"});
        ParamTexts texts = DefaultParamTexts();
        ed.PressButton(16, texts);  // a second L1 at the end
        const QList<QByteArray> lines = ed.lines();
        const auto table = ed.labelAddress();
        // The jump was loaded as 0x2000 and is now marked as past the end, which shows that the
        // press resolved it anew: the new L1 comes after two instructions, so its address is 2.
        QCOMPARE(Summary(ListingMarks(lines)), (QStringList{"1:d", "3:p", "4:d"}));
        QCOMPARE(ed.lines(), lines);
        QCOMPARE(ed.labelAddress(), table);
    }

    // Everything the board would get otherwise than the listing reads; the label and jump
    // marks come first on their line.
    void problems_data() {
        QTest::addColumn<QList<QByteArray>>("program");
        QTest::addColumn<QStringList>("marks");
        QTest::newRow("a sound program") << QList<QByteArray>{"0x0105  A = 5",
                                                              "0x01FF  A = 0xFF",
                                                              "0x19FF  Delay ms = 0b11111111",
                                                              Label(1),
                                                              "0x2000  Goto L1:",
                                                              kSp14 + "Rem 999"}
                                         << QStringList{};
        QTest::newRow("comment line")
            << QList<QByteArray>{"; count up", "0x4900  End"} << QStringList{"1:x"};
        // Without the 14 spaces "L1:" defines nothing. One wrong line therefore gives two marks,
        // its own and that of the jump which no longer finds its label.
        QTest::newRow("label without its 14 spaces")
            << QList<QByteArray>{"L1:", "0x2000  Goto L1:"} << QStringList{"1:x", "2:n"};
        QTest::newRow("label with 2 spaces") << QList<QByteArray>{"  L1:"} << QStringList{"1:x"};
        QTest::newRow("markers without their 8 spaces")
            << QList<QByteArray>{"<<<", "0x4900  End", ">>>"} << QStringList{"1:x", "3:x"};
        // Indentation decides here: a note behind 8 spaces, the framed markers and a line of
        // blanks draw no mark, while "; count up" and "<<<" at the first column above do.
        QTest::newRow("indented notes and markers send nothing")
            << QList<QByteArray>{"        ; note", kStartMarker, "   ", kEndMarker}
            << QStringList{};
        QTest::newRow("unreadable opcode")
            << QList<QByteArray>{"0xZZ00  bad"} << QStringList{"1:x"};
        // The digits already hold the reduced values, such as 0xF4 = 244 = 500 - 256 and 0xE7 =
        // 231 = 999 - 3 * 256. The marks must therefore come from the text, as digits and reduced
        // text agree.
        QTest::newRow("parameters out of range")
            << QList<QByteArray>{"0x19F4  Delay ms = 500", "0x01E7  A = 999", "0x01FD  A = -3",
                                 "0x0800  Pout = abc", "0x1000  PWM1 = 256"}
            << QStringList{"1:v", "2:v", "3:v", "4:v", "5:v"};
        // The parameter 5 is in range, so this mark comes only from comparing it with the digits
        // 07.
        QTest::newRow("digits other than the text")
            << QList<QByteArray>{"0x0107  A = 5"} << QStringList{"1:v"};
        QTest::newRow("a jump to nowhere with a comment before")
            << QList<QByteArray>{"# loop", "0x2000  Goto L7:"} << QStringList{"1:x", "2:n"};
    }
    void problems() {
        QFETCH(QList<QByteArray>, program);
        QFETCH(QStringList, marks);
        const std::vector<LineMark> found = ListingProblems(Framed(program));
        QCOMPARE(Summary(found), marks);
        // Marks of ListingProblems must have a reason besides the text. The slot for ListingMarks
        // asks for the text alone.
        for (const LineMark& m : found) QVERIFY(!m.text.isEmpty() && !m.reason.isEmpty());
    }

    // The sentences say what the board gets, as the transfer reads the line.
    void problemTexts() {
        // "; loop" and "  L1:" both send word 0x0000 but get different sentences: for the indented
        // one the program's length leaves the word out. The unreadable opcode comes last, as the
        // transfer stops there.
        const auto marks = ListingProblems(
            Framed({"0x19F4  Delay ms = 500", "0x01E7  A = 999", "0x01FD  A = -3",
                    "0x0100  A = abc", "0x0107  A = 5", "; loop", "  L1:", "0xZZ00  bad"}));
        QCOMPARE(Texts(marks),
                 (QStringList{
                     "2: the board gets 244 (500 modulo 256)",
                     "3: the board gets 231 (999 modulo 256)",
                     QStringLiteral("4: the board gets 253 (\u22123 modulo 256)"),
                     "5: abc is no number: the board gets 0",
                     "6: the board gets 7 (the line's digits), not 5",
                     "7: not a listing line: the board gets word 0x0000",
                     "8: not a listing line: the board gets word 0x0000, which the program's "
                     "length leaves out",
                     "9: not a listing line: the transfer stops here (\"$ZZ00\" is an invalid "
                     "integer)",
                 }));
    }

    // Past 256 words the board's addresses wrap: "Goto L1:" to the 301st word is sent as
    // 0x202C.
    void addressWrap() {
        const QList<QByteArray> lines = LongListing();
        QCOMPARE(lines.size(), qsizetype(307));
        // 300 - 256 = 44 = 0x2C, so the jump keeps its opcode 0x20 and carries only the low byte
        // of the address.
        QCOMPARE(lines[305], QByteArray("0x202C  Goto L1:"));
        const auto marks = ListingProblems(lines);
        // The wrap is reported once, at the first word beyond address 255, and not for each of the
        // 48 words from there on. The jump has its own mark because its target was reduced.
        QCOMPARE(Texts(marks),
                 (QStringList{"258: word 257 of 304: the board's addresses end at 255, from here "
                              "on they start again at 0",
                              "306: jump to L1, at address 300: the board gets 44 (300 modulo "
                              "256), word 0x202C"}));
        QCOMPARE(Summary(marks), (QStringList{"257:w", "305:w"}));
        // 256 words are the board's whole range: nothing wraps.
        QList<QByteArray> full = lines.mid(0, 257);
        // mid(0, 257) keeps the start marker and 256 "Nop" lines but cuts off the end marker, so
        // it is added again. The last word then has address 255.
        full.append(kEndMarker);
        QCOMPARE(ListingProblems(full).size(), size_t(0));
    }

    // The entry field's sentence before the press is the line's tooltip after it.
    void parameterSentence_data() {
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<QString>("sentence");  // empty: in range
        QTest::newRow("500") << QByteArray("500") << "the board gets 244 (500 modulo 256)";
        QTest::newRow("999") << QByteArray("999") << "the board gets 231 (999 modulo 256)";
        QTest::newRow("-3") << QByteArray("-3")
                            << QStringLiteral("the board gets 253 (\u22123 modulo 256)");
        QTest::newRow("abc") << QByteArray("abc") << "abc is no number: the board gets 0";
        QTest::newRow("hex 500") << QByteArray("0x1F4") << "the board gets 244 (500 modulo 256)";
        // The blank is not trimmed, so "5 " is no number. The sentence repeats the typed text as
        // it is, which gives the two blanks before "is".
        QTest::newRow("trailing blank") << QByteArray("5 ") << "5  is no number: the board gets 0";
        QTest::newRow("empty") << QByteArray()
                               << "An empty parameter is no number: the board gets 0";
        QTest::newRow("0") << QByteArray("0") << QString();
        QTest::newRow("255") << QByteArray("255") << QString();
        QTest::newRow("0b") << QByteArray("0b101") << QString();
        QTest::newRow("$FF") << QByteArray("$ff") << QString();
        // The first value above the range: 256 modulo 256 is 0, the same byte that text which is
        // no number gives, but with another sentence.
        QTest::newRow("256") << QByteArray("256") << "the board gets 0 (256 modulo 256)";
    }
    void parameterSentence() {
        QFETCH(QByteArray, typed);
        QFETCH(QString, sentence);
        // An absent problem becomes an empty QString, the table's sign for a value in range.
        QCOMPARE(ParameterProblem(typed).value_or(QString()), sentence);
        ListingEditor ed;
        ParamTexts texts = DefaultParamTexts();
        texts.edit[4] = typed;
        ed.PressButton(13, texts);  // "Delay ms ="
        const auto marks = ListingProblems(ed.lines());
        QCOMPARE(Texts(marks), sentence.isEmpty() ? QStringList{} : QStringList{"2: " + sentence});
    }

    // A "0x" that is no hexadecimal makes no line: the press is refused.
    void refusedParameter() {
        // Other text that is no number, such as "abc", still makes a line and sends 0. Only here
        // does the sentence speak of a refusal, and the press below must throw to match it.
        QCOMPARE(ParameterProblem("0xZZ").value_or(QString()),
                 QStringLiteral("0xZZ is no number: the press is refused"));
        ListingEditor ed;
        ParamTexts texts = DefaultParamTexts();
        texts.edit[1] = "0xZZ";
        QVERIFY_THROWS_EXCEPTION(ConvertError, ed.PressButton(0, texts));
    }

    // One question for all of them, lines as the user counts them (the start marker is 1),
    // a line's problems together, at most five lines.
    void question() {
        const auto three = ListingProblems(Framed(
            {"0x4A00  Nop", "0x4A00  Nop", "0x2000  Goto L7:", "; x", "0x19F4  Delay ms = 500"}));
        QCOMPARE(ProblemsQuestion(three),
                 QStringLiteral("3 lines have problems: line 4: jump to L7, which no line "
                                "defines; line 5: not a listing line: the board gets word "
                                "0x0000; line 6: the board gets 244 (500 modulo 256); Send "
                                "anyway?"));
        const auto one = ListingProblems(Framed({"L1:"}));
        QCOMPARE(ProblemsQuestion(one),
                 QStringLiteral("1 line has problems: line 2: not a listing line: the board "
                                "gets word 0x0000; Send anyway?"));
        QList<QByteArray> seven;
        for (int i = 0; i < 7; ++i) seven << "0x0100  A = x";
        // Two equal labels add two marked lines to the seven, which gives the 9 in the question.
        // They stand after the fifth item, so they are counted but fall under the "...".
        seven.append({Label(2), Label(2)});
        const QString many = ProblemsQuestion(ListingProblems(Framed(seven)));
        QVERIFY2(many.startsWith(QStringLiteral("9 lines have problems: line 2: x is no number: "
                                                "the board gets 0; line 3: ")),
                 qPrintable(many));
        QVERIFY2(many.endsWith(QStringLiteral("line 6: x is no number: the board gets 0; ...; "
                                              "Send anyway?")),
                 qPrintable(many));
        // Two problems of one line are one item.
        const auto both = ListingProblems(Framed({"0x2000  Goto L1:", "L1:"}));
        QCOMPARE(ProblemsQuestion(both),
                 QStringLiteral("2 lines have problems: line 2: jump to L1, which no line "
                                "defines; line 3: not a listing line: the board gets word "
                                "0x0000; Send anyway?"));
    }

    // The form asks for a lower-case "0x" and four hexadecimal digits, which may be of either
    // case, or for a label or remark behind its 14 spaces. "0x12,0x34" fails because only two
    // digits follow the first "0x".
    void listingForm_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("form");
        QTest::newRow("instruction") << QByteArray("0x0105  A = 5") << true;
        QTest::newRow("bare word") << QByteArray("0x4a00") << true;
        QTest::newRow("label") << Label(12) << true;
        QTest::newRow("remark") << kSp14 + "Rem hello" << true;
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
        // No line here has the listing form, yet there is no fault: blank and one-byte lines don't
        // count against the file. The "sample data" row has longer lines and is refused.
        QTest::newRow("blank and one-byte lines") << QByteArray("\r\n\r\nx\r\n") << QString();
        // One line in listing form is enough, and notes beside it are no fault of the file.
        QTest::newRow("notes among listing lines")
            << QByteArray("my program\r\n0x4900  End\r\n") << QString();
        QTest::newRow("notes") << QByteArray("Buy milk\nCall Anna\n") << "no line";
        QTest::newRow("csv") << QByteArray("time_ms,A\r\n0,12\r\n4,13\r\n") << "no line";
        QTest::newRow("sample data") << QByteArray("12\r\n200\r\n") << "no line";
        // The length is given because the bytes contain NUL, at which the constructor without a
        // length would stop. The NULs come after a 0x1A byte (Ctrl-Z), so this row also shows that
        // the search for NUL goes on beyond it.
        QTest::newRow("picture") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << "NUL";
        QTest::newRow("NUL in an instruction line")
            << QByteArray("0x4A00  Nop\0z\r\n", 15) << "NUL";
        // 0xE9 opens a three-byte sequence in UTF-8, but a carriage return follows, so the bytes
        // don't decode. The listing lines themselves are in order.
        QTest::newRow("Latin-1 remark") << kSp14 + "Rem caf\xe9\r\n0x4900  End\r\n"
                                        << "UTF-8";
        QTest::newRow("UTF-8 micro sign")
            << QByteArray("0x1805  Delay \xc2\xb5s = 5\r\n") << QString();
        QTest::newRow("control character") << QByteArray("0x4900  End\x01\r\n") << "control";
        // Before the Ctrl-Z, 0xFF would break the UTF-8 and 0x01 would be a control character.
        // Behind it neither is a fault.
        QTest::newRow("after Ctrl-Z nothing counts but NUL")
            << QByteArray("0x4900  End\r\n\x1a\xff\x01 junk") << QString();
    }
    void fileFault() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, fault);
        const std::optional<QString> found = ListingFileFault(bytes);
        // The empty case needs its own branch: contains() is true for an empty string, so any
        // message would pass as the expected one.
        if (fault.isEmpty()) {
            QVERIFY2(!found, qPrintable(found.value_or(QString())));
        } else {
            // This has to come before the dereference below, since a failed QVERIFY returns from
            // the slot.
            QVERIFY(found.has_value());
            QVERIFY2(found->contains(fault), qPrintable(*found));
        }
    }

    void lacksInstructions_data() {
        QTest::addColumn<QList<QByteArray>>("program");
        QTest::addColumn<bool>("lacks");
        // An empty program is not reported. The answer is true only when there are lines and none
        // of them is an instruction, as with remarks and labels alone.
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

// The tests need no GUI, so this main creates a QCoreApplication. The moc file is included below
// because the Q_OBJECT class is defined in this source file, and its generated code must see the
// class first.
QTEST_GUILESS_MAIN(TestListingCheck)
#include "test_listingcheck.moc"
