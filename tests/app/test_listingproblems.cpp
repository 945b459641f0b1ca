// Problems of a listing in the window: the lines the board would get otherwise than they
// read are tinted with the reason, the entry fields say it before the press, and "Run" and
// "EEPROM" ask once before sending such a listing, sending its bytes unchanged on "Yes".
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QtTest>

#include "app/form1.h"
#include "app/listingmodel.h"
#include "app/tooltips.h"
#include "editor/files.h"
#include "tests/app/fakedialogs.h"
#include "tests/support/findcontrol.h"
#include "tests/support/linkprobe.h"
#include "tests/support/listrows.h"
#include "tests/support/settle.h"
#include "tests/support/simwindow.h"

using testsupport::Find;

class TestListingProblems : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { QVERIFY(win_.startSim()); }
    void init() {
        dialogs_ = FakeDialogs();
        QVERIFY(win_.open(&dialogs_, "Nano"));
    }
    void cleanup() { win_.closeWindow(); }

    // A press with a value out of range or no number writes the line as ever, and the line is
    // tinted with what the board gets.
    void tintedLine_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("tip");
        QTest::newRow("Delay ms = 500") << "Edit4"
                                        << "500"
                                        << "Button14"
                                        << "0x19F4  Delay ms = 500"
                                        << "the board gets 244 (500 modulo 256)";
        QTest::newRow("A = 999") << "Edit1"
                                 << "999"
                                 << "Button1"
                                 << "0x01E7  A = 999"
                                 << "the board gets 231 (999 modulo 256)";
        QTest::newRow("A = -3") << "Edit1"
                                << "-3"
                                << "Button1"
                                << "0x01FD  A = -3"
                                << QStringLiteral("the board gets 253 (\u22123 modulo 256)");
        QTest::newRow("A = abc") << "Edit1"
                                 << "abc"
                                 << "Button1"
                                 << "0x0100  A = abc"
                                 << "abc is no number: the board gets 0";
        QTest::newRow("PWM1 = 300") << "Edit3"
                                    << "300"
                                    << "Button9"
                                    << "0x102C  PWM1 = 300"
                                    << "the board gets 44 (300 modulo 256)";
    }
    void tintedLine() {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, button);
        QFETCH(QString, line);
        QFETCH(QString, tip);
        Find<QLineEdit>(Form(), field)->setText(typed);
        Find<QPushButton>(Form(), button)->click();
        QCOMPARE(Item(1).text(), line);
        QCOMPARE(Item(1).toolTip(), tip);
        QCOMPARE(Item(1).background().color(), app::MarkTint());
        QCOMPARE(Item(0).background().style(), Qt::NoBrush);
        QCOMPARE(Item(2).background().style(), Qt::NoBrush);
    }

    // A file's lines that are none of instruction, label, remark or marker are tinted too;
    // an indented note, which sends nothing, is not.
    void tintedFileLines() {
        const QByteArray sp14(14, ' ');
        QVERIFY(SaveFile("notes.qrun", {"; count", "L1:", "0x2800  A = A + 1",
                                        "        indented note", "0x2000  Goto L1:"}));
        dialogs_.fileName = win_.dir.filePath(QStringLiteral("notes.qrun"));
        Form()->editorView().Button59Click();
        QCOMPARE(Marked(), (QList<int>{1, 2, 5}));
        QCOMPARE(Item(1).toolTip(),
                 QStringLiteral("not a listing line: the board gets word 0x0000"));
        QCOMPARE(Item(2).toolTip(), Item(1).toolTip());
        QVERIFY2(Item(5).toolTip().startsWith(QStringLiteral("No line is label L1")),
                 qPrintable(Item(5).toolTip()));
    }

    // The field says it while its text is out of range or no number, before any press; the
    // tint and that tooltip go when the text is fine again. The label fields are left alone:
    // a press refuses their numbers out of range.
    void tintedEntryField() {
        auto* edit4 = Find<QLineEdit>(Form(), "Edit4");
        const QString normal = app::ToolTipFor(QStringLiteral("Edit4"));
        QCOMPARE(edit4->toolTip(), normal);
        const QColor plain = Base(edit4);
        QVERIFY(plain != app::MarkTint());

        edit4->setFocus();
        edit4->selectAll();
        QTest::keyClicks(edit4, "500");
        QCOMPARE(edit4->toolTip(), QStringLiteral("the board gets 244 (500 modulo 256)"));
        QCOMPARE(edit4->accessibleDescription(), edit4->toolTip());
        QCOMPARE(Base(edit4), app::MarkTint());
        QCOMPARE(Form()->listing().lines().size(), 2);  // nothing pressed

        QTest::keyClick(edit4, Qt::Key_Backspace);  // "50"
        QCOMPARE(edit4->toolTip(), normal);
        QCOMPARE(edit4->accessibleDescription(), normal);
        QCOMPARE(Base(edit4), plain);

        auto* edit1 = Find<QLineEdit>(Form(), "Edit1");
        edit1->setText(QStringLiteral("1x"));
        QCOMPARE(edit1->toolTip(), QStringLiteral("1x is no number: the board gets 0"));
        QCOMPARE(Base(edit1), app::MarkTint());
        edit1->setText(QStringLiteral("0x1F"));
        QCOMPARE(edit1->toolTip(), app::ToolTipFor(QStringLiteral("Edit1")));

        auto* edit5 = Find<QLineEdit>(Form(), "Edit5");
        edit5->setText(QStringLiteral("999"));
        QCOMPARE(edit5->toolTip(), app::ToolTipFor(QStringLiteral("Edit5")));
        QVERIFY(Base(edit5) != app::MarkTint());
    }

    // "Run" and "EEPROM" ask once before a listing with problems, naming them; "No" sends
    // nothing, "Yes" sends the bytes as they are.
    void runAsksOnce() {
        Type("Edit1", "5");
        Find<QPushButton>(Form(), "Button1")->click();  // A = 5
        Type("Edit5", "7");
        Find<QPushButton>(Form(), "Button18")->click();  // Goto L7
        Type("Edit4", "500");
        Find<QPushButton>(Form(), "Button14")->click();  // Delay ms = 500
        const QString question = QStringLiteral(
            "2 lines have problems: line 3: jump to L7, which no line defines; line 4: the "
            "board gets 244 (500 modulo 256); Send anyway?");

        dialogs_.answerYes = false;
        const qsizetype had = QuietBoard();
        Form()->editorView().Button62Click();
        Form()->editorView().Button63Click();
        testsupport::Settle(Form());
        QCOMPARE(dialogs_.questions, (QStringList{question, question}));
        QCOMPARE(Find<QLineEdit>(Form(), "Edit8")->text(), QStringLiteral("untouched"));
        QCOMPARE(win_.sim->received().size(), had);

        dialogs_.answerYes = true;
        QCOMPARE(RunBytes(), QByteArray("p3\r261\r8192\r6644\r"));
        QCOMPARE(dialogs_.questions.size(), 3);
    }

    // A listing of lines none of which is an instruction, all of them sent as word 0: the
    // one question is the problems', which says what the board gets.
    void oneQuestionWhenBothApply() {
        QVERIFY(SaveFile("data.csv", {"time_ms,A", "0,12"}));
        dialogs_.fileName = win_.dir.filePath(QStringLiteral("data.csv"));
        Form()->editorView().Button59Click();
        dialogs_.answerYes = false;
        const qsizetype had = QuietBoard();
        Form()->editorView().Button62Click();
        testsupport::Settle(Form());
        QCOMPARE(dialogs_.questions,
                 QStringList{QStringLiteral(
                     "2 lines have problems: line 2: not a listing line: the board gets word "
                     "0x0000; line 3: not a listing line: the board gets word 0x0000; Send "
                     "anyway?")});
        QCOMPARE(win_.sim->received().size(), had);
    }

  private:
    app::TForm1* Form() { return win_.form.get(); }
    QListView* List() { return Find<QListView>(Form(), "ListBox1"); }
    testsupport::ListRow Item(int row) { return testsupport::Row(List(), row); }
    static QColor Base(QLineEdit* field) { return field->palette().color(QPalette::Base); }
    void Type(const char* field, const char* text) {
        Find<QLineEdit>(Form(), field)->setText(QString::fromLatin1(text));
    }
    bool SaveFile(const QString& name, const QList<QByteArray>& lines) {
        QByteArray bytes;
        for (const QByteArray& l : lines) bytes += l + "\r\n";
        return editor::SaveFileSafely(win_.dir.filePath(name), bytes).ok;
    }
    QList<int> Marked() {
        QList<int> rows;
        for (int i = 0; i < testsupport::RowCount(List()); ++i)
            if (!Item(i).toolTip().isEmpty()) rows << i;
        return rows;
    }
    // Waits until everything start-up sent has reached the board (a marker after it is in),
    // marks the status line, and returns how many bytes the board has.
    qsizetype QuietBoard() {
        testsupport::SessionOf(Form()).Post(devlink::Request::Command, [](devlink::Link& l) {
            devlink::SendControl(l.port(), devlink::Control::Stop);
        });
        if (!QTest::qWaitFor([&] { return win_.sim->received().endsWith('I'); }, 5000)) return -1;
        testsupport::Settle(Form());
        Find<QLineEdit>(Form(), "Edit8")->setText(QStringLiteral("untouched"));
        return win_.sim->received().size();
    }
    // What "Run" sent: the header and words it shows in the terminal line, which the board
    // must have received as they are.
    QByteArray RunBytes() {
        const qsizetype had = win_.sim->received().size();
        Find<QPushButton>(Form(), "Button62")->click();
        testsupport::Settle(Form());
        const QStringList shown =
            Find<QLineEdit>(Form(), "Edit8")->text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QByteArray expected;
        for (const QString& s : shown) expected += s.toLatin1() + "\r";
        if (!QTest::qWaitFor([&] { return win_.sim->received().endsWith(expected); }, 5000))
            return "received " + win_.sim->received().mid(had) + " but showed " + expected;
        return expected;
    }

    testsupport::SimWindow win_;
    FakeDialogs dialogs_;
};

QTEST_MAIN(TestListingProblems)
#include "test_listingproblems.moc"
