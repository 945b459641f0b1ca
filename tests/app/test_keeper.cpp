// The listing kept from loss in the window: undo and redo of every change with the bytes
// "Run" sends, the marks of faulty lines, the recovery of a listing a window left unsaved,
// and the question before "Run" sends a listing without instructions.
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QtTest>

#include "app/form1.h"
#include "editor/files.h"
#include "editor/listinghistory.h"
#include "tests/app/fakedialogs.h"
#include "tests/support/findcontrol.h"
#include "tests/support/linkprobe.h"
#include "tests/support/listrows.h"
#include "tests/support/settle.h"
#include "tests/support/simwindow.h"

using testsupport::Find;

namespace {

const QByteArray kSp14(14, ' ');

// What one step puts back, as the window shows it (the file name is checked through "Save").
struct Shown {
    QList<QByteArray> lines;
    int selected;
    std::array<quint8, 256> labels;
    qint32 instructionCount;
    qint32 labelCounter;
    QString edit5;
    QString edit6;
    QStringList listBox;
    friend bool operator==(const Shown&, const Shown&) = default;
};

}  // namespace

class TestKeeper : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { QVERIFY(win_.startSim()); }
    void init() {
        dialogs_ = FakeDialogs();
        QVERIFY(win_.open(&dialogs_, "Nano"));
        QVERIFY(SaveFile("loop.qrun", {"0x0105  A = 5", kSp14 + "L1:", "0x4200  Print A",
                                       "0x2900  A = A - 1", "0x2301  If A>B Goto L1:"}));
    }
    void cleanup() {
        win_.closeWindow();
        QDir(Recovery()).removeRecursively();
    }

    // A change undone with Ctrl+Z leaves everything as before it, and "Run" sends the bytes
    // it sent before; Ctrl+Shift+Z and Ctrl+Y bring the change back.
    void undoRedo_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("change");
        QTest::newRow("a press") << QByteArray("p24|p16|p50|p17") << QByteArray("p25");
        QTest::newRow("a press above the label")
            << QByteArray("p24|p16|p50|p17|s2") << QByteArray("p56");
        QTest::newRow("Label L") << QByteArray("p24|p16|p50|p17") << QByteArray("p16");
        QTest::newRow("Rem") << QByteArray("p24|p16|p50") << QByteArray("e7=note|p57");
        QTest::newRow("Delete a label line")
            << QByteArray("p24|p16|p50|p16|p17|s4") << QByteArray("d");
        QTest::newRow("New") << QByteArray("p24|p16|p50|p17") << QByteArray("n");
        QTest::newRow("Open") << QByteArray("p24|p16|p50|p17") << QByteArray("o");
        QTest::newRow("Label L after Open") << QByteArray("o|e5=0") << QByteArray("p16");
    }
    void undoRedo() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, change);
        Script(before);
        const Shown prior = Now();
        const QByteArray sent = RunBytes();
        QVERIFY(!sent.isEmpty());

        Script(change);
        const Shown after = Now();
        QVERIFY(!(after == prior));

        Key(List(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(Now(), prior);
        QCOMPARE(RunBytes(), sent);

        Key(List(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(Now(), after);
        // The same from an instruction button.
        Key(Find<QPushButton>(Form(), "Button25"), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(Now(), prior);
        Key(Find<QPushButton>(Form(), "Button25"), Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(Now(), after);
    }

    // After undoing "Open", "Save" offers the name from before, not the opened file.
    void undoneOpenForgetsTheName() {
        Script("p24");
        dialogs_.fileName = Path("mine.qrun");
        Form()->editorView().Button60Click();
        Script("p25|o");
        Save();
        QCOMPARE(dialogs_.offeredNames.last(), Path("loop.qrun"));
        Key(List(), Qt::Key_Z, Qt::ControlModifier);
        Save();
        QCOMPARE(dialogs_.offeredNames.last(), Path("mine.qrun"));
    }

    // The text fields keep their own undo: Ctrl+Z there leaves the listing alone.
    void textFieldsKeepTheirUndo() {
        Script("p24|p25");
        const Shown shown = Now();
        auto* edit1 = Find<QLineEdit>(Form(), "Edit1");
        edit1->setFocus();
        QTest::keyClicks(edit1, "7");
        QCOMPARE(edit1->text(), QStringLiteral("17"));
        Key(edit1, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(edit1->text(), QStringLiteral("1"));
        QCOMPARE(Now(), shown);
    }

    // A second L1 after "Open", a jump to nowhere and a jump past the end are marked on
    // their lines, with the reason as tooltip; a built-in Gosub is not. Nothing else changes.
    void marksInTheListing() {
        Script("o|e5=0|p16");
        QCOMPARE(Marked(), (QList<int>{2, 5, 6}));
        QVERIFY(Item(2).toolTip().contains(QStringLiteral("L1 is on more than one line")));
        QVERIFY(Item(5).toolTip().contains(QStringLiteral("past the program's end")));
        QCOMPARE(Item(1).background().style(), Qt::NoBrush);
        QVERIFY(Item(2).background().style() != Qt::NoBrush);
        QCOMPARE(Item(6).text(), QString::fromUtf8(kSp14 + "L1:"));

        Script("n|e5=250|p18|e5=7|p17");
        QCOMPARE(Marked(), QList<int>{2});
        QVERIFY(Item(2).toolTip().contains(QStringLiteral("No line is label L7")));
        Key(List(), Qt::Key_Z, Qt::ControlModifier);  // the jump to L7 goes, and its mark
        QCOMPARE(Marked(), QList<int>{});
    }

    // "Run" and "EEPROM" ask before sending a listing that has lines but no instruction;
    // "No" sends nothing. An empty listing still sends "p0" without a question.
    void runAsksWithoutInstructions() {
        auto* edit8 = Find<QLineEdit>(Form(), "Edit8");
        dialogs_.answerYes = false;
        Script("p57|p16");
        // A marker after what start-up sent: once it is in, nothing earlier is on its way.
        testsupport::SessionOf(Form()).Post(devlink::Request::Command, [](devlink::Link& l) {
            devlink::SendControl(l.port(), devlink::Control::Stop);
        });
        QTRY_VERIFY(win_.sim->received().endsWith('I'));
        testsupport::Settle(Form());
        edit8->setText(QStringLiteral("untouched"));
        const qsizetype had = win_.sim->received().size();
        Form()->editorView().Button62Click();
        Form()->editorView().Button63Click();
        testsupport::Settle(Form());
        QCOMPARE(dialogs_.questions.size(), 2);
        QVERIFY(dialogs_.questions[0].contains(QStringLiteral("\"Run\"")));
        QVERIFY(dialogs_.questions[1].contains(QStringLiteral("\"EEPROM\"")));
        QCOMPARE(edit8->text(), QStringLiteral("untouched"));
        QCOMPARE(win_.sim->received().size(), had);

        dialogs_.answerYes = true;
        QCOMPARE(RunBytes(), QByteArray("p0\r"));
        QCOMPARE(dialogs_.questions.size(), 3);

        Script("n");
        QCOMPARE(RunBytes(), QByteArray("p0\r"));
        QCOMPARE(dialogs_.questions.size(), 3);
    }

    // "Open" of a file with lines but none a listing's loads them and warns.
    void openWarnsOfAFileThatIsNoListing() {
        QVERIFY(SaveFile("data.csv", {"time_ms,A", "0,12"}));
        dialogs_.fileName = Path("data.csv");
        Form()->editorView().Button59Click();
        QCOMPARE(dialogs_.warnings.size(), 1);
        QVERIFY(dialogs_.warnings[0].startsWith(QStringLiteral("\"data.csv\" has no line")));
        QCOMPARE(Form()->listing().lines().mid(1, 2), (QList<QByteArray>{"time_ms,A", "0,12"}));
        dialogs_.fileName = Path("loop.qrun");
        Form()->editorView().Button59Click();
        QCOMPARE(dialogs_.warnings.size(), 1);
    }

    // A changed listing is kept in a recovery file within about a second; a second window
    // running meanwhile neither offers nor touches it. Once its window is gone, the next one
    // offers it without changing anything until "Restore", which brings back the whole state
    // (and can be undone); the offered file then goes.
    void recoveryOfferedAndRestored() {
        Script("p24|p16|p50|p17|s2|p56|e5=9");
        Script("p16");  // Edit5, Edit6 and the label counter as "Label L" left them
        const Shown kept = Now();
        QTRY_COMPARE_WITH_TIMEOUT(RecoveryFiles().size(), 1, 3000);  // written after 0.5 s
        const QString file = RecoveryFiles().first();
        const QByteArray bytes = Read(file);

        {
            FakeDialogs otherDialogs;
            app::TForm1 other(&otherDialogs, win_.dir.path());
            QVERIFY(other.findChild<QWidget*>(QStringLiteral("RecoveryNotice")) == nullptr);
            other.editorView().Button1Click(24);
            other.keeper().Flush();
            QCOMPARE(RecoveryFiles().size(), 2);
            other.editorView().Button61Click();  // emptied: its own file goes
            QCOMPARE(RecoveryFiles(), QStringList{file});
        }
        QCOMPARE(Read(file), bytes);

        win_.closeWindow();
        QVERIFY(win_.open(&dialogs_, "Nano"));
        auto* notice = Find<QWidget>(Form(), "RecoveryNotice");
        QVERIFY(notice->isVisibleTo(Form()));
        QVERIFY(Find<QLabel>(Form(), "LabelRecovery")->text().contains(QStringLiteral("6 lines")));
        QCOMPARE(Form()->listing().lines().size(), 2);
        QCOMPARE(Find<QLineEdit>(Form(), "Edit5")->text(), QStringLiteral("0"));

        Find<QPushButton>(Form(), "ButtonRestore")->click();
        QCOMPARE(Now(), kept);
        QVERIFY(Form()->findChild<QWidget*>(QStringLiteral("RecoveryNotice")) == nullptr ||
                !Form()->findChild<QWidget*>(QStringLiteral("RecoveryNotice"))->isVisible());
        QVERIFY(!QFileInfo::exists(file));
        QCOMPARE(RecoveryFiles().size(), 1);  // now this window's
        Key(List(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(Form()->listing().lines().size(), 2);
    }

    void recoveryDiscarded() {
        Script("p24");
        Form()->keeper().Flush();
        win_.closeWindow();
        QVERIFY(win_.open(&dialogs_, "Nano"));
        Find<QPushButton>(Form(), "ButtonDiscard")->click();
        QCOMPARE(RecoveryFiles(), QStringList());
        QCOMPARE(Form()->listing().lines().size(), 2);
        win_.closeWindow();
        QVERIFY(win_.open(&dialogs_, "Nano"));
        QVERIFY(Form()->findChild<QWidget*>(QStringLiteral("RecoveryNotice")) == nullptr);
    }

    // The file goes when the listing is saved or emptied, and comes back when an undo
    // makes it unsaved again. A listing just opened needs none.
    void recoveryFileFollowsSaving() {
        Script("p24|p25");
        Form()->keeper().Flush();
        QCOMPARE(RecoveryFiles().size(), 1);
        dialogs_.fileName = Path("saved.qrun");
        Form()->editorView().Button60Click();
        QCOMPARE(RecoveryFiles(), QStringList());
        Script("p26");
        Form()->keeper().Flush();
        QCOMPARE(RecoveryFiles().size(), 1);
        Script("n");
        QCOMPARE(RecoveryFiles(), QStringList());
        Key(List(), Qt::Key_Z, Qt::ControlModifier);
        Form()->keeper().Flush();
        QCOMPARE(RecoveryFiles().size(), 1);
        Script("o");
        Form()->keeper().Flush();
        QCOMPARE(RecoveryFiles(), QStringList());
    }

    // The next start offers no listing that is in its file as it stands. Here the saved
    // listing comes back by undoing an "Open" of another file: this window knew only the
    // opened file as saved, so it kept a recovery file, named after the saved one. Once
    // that file holds something else, the offer comes.
    void noOfferForASavedListing_data() {
        QTest::addColumn<bool>("fileChanged");
        QTest::newRow("saved file as saved") << false;
        QTest::newRow("saved file changed since") << true;
    }
    void noOfferForASavedListing() {
        QFETCH(bool, fileChanged);
        Script("p24|p25");
        dialogs_.fileName = Path("saved.qrun");
        Form()->editorView().Button60Click();
        const QList<QByteArray> saved = Form()->listing().lines();
        Script("o");
        Key(List(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(Form()->listing().lines(), saved);
        Form()->keeper().Flush();
        QCOMPARE(RecoveryFiles().size(), 1);
        if (fileChanged) QVERIFY(SaveFile("saved.qrun", {"0x4A00  Nop"}));

        win_.closeWindow();
        QVERIFY(win_.open(&dialogs_, "Nano"));
        QCOMPARE(Form()->findChild<QWidget*>(QStringLiteral("RecoveryNotice")) != nullptr,
                 fileChanged);
        QCOMPARE(RecoveryFiles().size(), fileChanged ? 1 : 0);
        if (fileChanged) {
            Find<QPushButton>(Form(), "ButtonRestore")->click();
            QCOMPARE(Form()->listing().lines(), saved);
        }
    }

  private:
    app::TForm1* Form() { return win_.form.get(); }
    QListView* List() { return Find<QListView>(Form(), "ListBox1"); }
    testsupport::ListRow Item(int row) { return testsupport::Row(List(), row); }
    QString Path(const QString& name) const { return win_.dir.filePath(name); }
    QString Recovery() const { return win_.dir.filePath(QStringLiteral("recovery")); }
    QStringList RecoveryFiles() const {
        QStringList out;
        for (const QString& f :
             QDir(Recovery()).entryList({QStringLiteral("*.recovery")}, QDir::Files))
            out << QDir(Recovery()).filePath(f);
        return out;
    }
    static QByteArray Read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool SaveFile(const QString& name, const QList<QByteArray>& lines) {
        QByteArray bytes;
        for (const QByteArray& l : lines) bytes += l + "\r\n";
        return editor::SaveFileSafely(Path(name), bytes).ok;
    }
    static void Key(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods) {
        QTest::keyClick(w, key, mods);
    }
    void Save() {
        dialogs_.accept = false;
        Form()->editorView().Button60Click();
        dialogs_.accept = true;
    }

    // "pT" presses the instruction button with Tag T, "eN=text" types into EditN, "sI"
    // selects line I, "d" is the Delete key, "n" is "New", "o" opens loop.qrun.
    void Script(const QByteArray& script) {
        for (const QByteArray& step : script.split('|')) {
            const QByteArray arg = step.mid(1);
            switch (step[0]) {
                case 'p':
                    Find<QPushButton>(Form(), QStringLiteral("Button%1").arg(arg.toInt() + 1))
                        ->click();
                    break;
                case 'e': {
                    const qsizetype eq = arg.indexOf('=');
                    Find<QLineEdit>(Form(), QStringLiteral("Edit%1").arg(arg.left(eq).toInt()))
                        ->setText(QString::fromUtf8(arg.mid(eq + 1)));
                    break;
                }
                case 's':
                    List()->setCurrentIndex(Item(arg.toInt()).index);
                    break;
                case 'd':
                    Key(List(), Qt::Key_Delete, Qt::NoModifier);
                    break;
                case 'n':
                    Find<QPushButton>(Form(), "Button61")->click();
                    break;
                case 'o':
                    dialogs_.fileName = Path("loop.qrun");
                    Find<QPushButton>(Form(), "Button59")->click();
                    break;
                default:
                    QFAIL(step.constData());
            }
        }
    }

    Shown Now() {
        const editor::ListingEditor& l = Form()->listing();
        QStringList texts;
        for (int i = 0; i < testsupport::RowCount(List()); ++i) texts << Item(i).text();
        return {l.lines(),
                l.selected(),
                l.labelAddress(),
                l.instructionCount(),
                l.labelCounter(),
                Find<QLineEdit>(Form(), "Edit5")->text(),
                Find<QLineEdit>(Form(), "Edit6")->text(),
                texts};
    }

    // What "Run" sent: the header and words it shows in the terminal line, which the board
    // must have received as they are.
    QByteArray RunBytes() {
        const qsizetype had = win_.sim->received().size();
        Find<QPushButton>(Form(), "Button62")->click();
        testsupport::Settle(Form());  // the transfer has run and its words are shown
        const QStringList shown =
            Find<QLineEdit>(Form(), "Edit8")->text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QByteArray expected;
        for (const QString& s : shown) expected += s.toLatin1() + "\r";
        // Bytes from before (the start-up's profile) may still be on their way.
        if (!QTest::qWaitFor([&] { return win_.sim->received().endsWith(expected); }, 5000))
            return "received " + win_.sim->received().mid(had) + " but showed " + expected;
        return expected;
    }

    QList<int> Marked() {
        QList<int> rows;
        for (int i = 0; i < testsupport::RowCount(List()); ++i)
            if (!Item(i).toolTip().isEmpty()) rows << i;
        return rows;
    }

    testsupport::SimWindow win_;
    FakeDialogs dialogs_;
};

QTEST_MAIN(TestKeeper)
#include "test_keeper.moc"
