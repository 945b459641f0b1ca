#include <QTemporaryDir>
#include <QtTest>

#include "editor/fileactions.h"
#include "editor/files.h"
#include "editor/listingeditor.h"
#include "editor/listinghistory.h"
#include "editor/numbers.h"

using namespace editor;

namespace {

const QByteArray kSp14(14, ' ');

// Answers every open dialog with one file, as a listing.
class OneFile final : public UserDialogs {
  public:
    QString path;
    bool RunOpenDialog(FileDialogState& state) override {
        state.filterIndex = 1;
        state.fileName = path;
        return true;
    }
    bool RunSaveDialog(FileDialogState&) override { return false; }
    void ShowError(const QString&) override {}
    void ShowWarning(const QString&) override {}
    bool Ask(const QString&) override { return false; }
};

// The editor with what a window keeps around it: the edit texts and the file names.
struct Bench {
    ListingEditor editor;
    ParamTexts texts = DefaultParamTexts();
    std::array<quint8, 256> samples{};
    FileActions files{samples};
    OneFile dialogs;
    ListingHistory history;

    ListingState State() const {
        return CaptureState(editor, texts.edit[5], texts.edit[6], files.programFileName);
    }
    void Apply(const ListingState& s) {
        QVERIFY(RestoreListing(editor, s));
        texts.edit[5] = s.edit5;
        texts.edit[6] = s.edit6;
        files.programFileName = s.programFileName;
    }
    // One step of a script, as the window runs it: "eN=text" sets EditN, "pT" presses the
    // button with Tag T, "sI" selects index I, "d" is Delete, "n" is "New", "o" opens the file.
    // Returns whether it made an undo step.
    bool Do(const QByteArray& step) {
        const ListingState before = State();
        const QByteArray arg = step.mid(1);
        try {
            switch (step[0]) {
                case 'e': {
                    const qsizetype eq = arg.indexOf('=');
                    texts.edit[arg.left(eq).toInt()] = arg.mid(eq + 1);
                    return false;  // typing is the field's own
                }
                case 's':
                    editor.setSelected(arg.toInt());
                    return false;
                case 'p':
                    editor.PressButton(arg.toInt(), texts);
                    break;
                case 'd':
                    editor.DeleteKey(46);
                    break;
                case 'n':
                    editor.New(texts);
                    break;
                case 'o':
                    files.Open(editor, dialogs);
                    break;
                default:
                    qFatal("bad step %s", step.constData());
            }
        } catch (const ConvertError&) {
            // What was done before the error stays done, and is a step.
        }
        return history.Record(before, State());
    }
};

}  // namespace

class TestListingHistory : public QObject {
    Q_OBJECT
  private slots:
    // Each script's steps undone one by one give back the state before each whole (lines,
    // selection, label table, counters, Edit5 and Edit6, the program file name), and redone
    // the state after it. Presses that insert nothing make no step.
    void undoRedoRestoresEverything_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<int>("steps");
        QTest::newRow("presses") << QByteArray("e1=5|p0|p16|p25|p20") << 4;
        QTest::newRow("Label L twice and a jump") << QByteArray("p24|p16|p24|p16|p17|s2|p56") << 6;
        QTest::newRow("delete a label line") << QByteArray("p16|p24|p16|p17|s2|d") << 5;
        QTest::newRow("New after work") << QByteArray("p24|p16|p17|n") << 4;
        QTest::newRow("New on an empty listing") << QByteArray("n|p24|n|n") << 2;
        QTest::newRow("Open") << QByteArray("p24|p16|o|p17") << 4;
        QTest::newRow("Open, then Label L makes a second L1") << QByteArray("o|e5=0|p16|p24") << 3;
        QTest::newRow("presses that insert nothing") << QByteArray("p24|s0|p25|p16|s2|p25") << 2;
        QTest::newRow("a press that fails") << QByteArray("p24|e1=0xZZ|p0|e1=1|p0") << 2;
        QTest::newRow("jump with letters stops the resolution")
            << QByteArray("p16|e5=ab|p17|p24") << 3;
    }
    void undoRedoRestoresEverything() {
        QFETCH(QByteArray, script);
        QFETCH(int, steps);
        QTemporaryDir dir;
        Bench b;
        b.dialogs.path = dir.filePath("loop.qrun");
        QVERIFY(SaveFileSafely(b.dialogs.path, "0x0105  A = 5\r\n" + kSp14 +
                                                   "L1:\r\n0x2900  A = A - 1\r\n"
                                                   "0x2301  If A>B Goto L1:\r\n")
                    .ok);
        b.editor.labelAddress()[7] = 99;  // the table is not reset by anything

        // Each step's state before and after; between steps the user may select and type,
        // and presses that insert nothing still count and number.
        QList<std::pair<ListingState, ListingState>> made;
        for (const QByteArray& step : script.split('|')) {
            const ListingState before = b.State();
            if (b.Do(step)) made.append({before, b.State()});
        }
        QCOMPARE(b.history.steps(), steps);
        QCOMPARE(made.size(), steps);

        for (qsizetype i = made.size() - 1; i >= 0; --i) {
            const auto s = b.history.Undo(b.editor.lines());
            QVERIFY(s.has_value());
            b.Apply(*s);
            QCOMPARE(b.State(), made[i].first);
        }
        QVERIFY(!b.history.canUndo());
        QVERIFY(!b.history.Undo(b.editor.lines()));
        for (qsizetype i = 0; i < made.size(); ++i) {
            const auto s = b.history.Redo(b.editor.lines());
            QVERIFY(s.has_value());
            b.Apply(*s);
            QCOMPARE(b.State(), made[i].second);
        }
        QVERIFY(!b.history.canRedo());
    }

    // A new change after an undo drops what could be redone.
    void newStepDropsRedo() {
        Bench b;
        b.Do("p24");
        b.Do("p25");
        b.Apply(*b.history.Undo(b.editor.lines()));
        QVERIFY(b.history.canRedo());
        QVERIFY(b.Do("p26"));
        QVERIFY(!b.history.canRedo());
        QCOMPARE(b.history.steps(), 2);
        b.Apply(*b.history.Undo(b.editor.lines()));
        QCOMPARE(b.editor.lines().mid(1, 1), QList<QByteArray>{"0x2800  A = A + 1"});
    }

    // The history stays within its budget by dropping its oldest steps; a press in a long
    // listing costs about its line, and the newest step is kept however large.
    void boundedByBytes() {
        Bench b;
        b.history = ListingHistory(64 * 1024);
        for (int i = 0; i < 2000; ++i) b.Do("p24");
        QVERIFY2(b.history.bytes() <= 64 * 1024, qPrintable(QString::number(b.history.bytes())));
        QVERIFY(b.history.steps() > 50);
        QVERIFY(b.history.steps() < 2000);
        const qsizetype kept = b.history.steps();
        for (qsizetype i = 0; i < kept; ++i) b.Apply(*b.history.Undo(b.editor.lines()));
        QCOMPARE(b.editor.lines().size(), 2000 - kept + 2);

        // One step larger than the whole budget: still undoable.
        QTemporaryDir dir;
        b.dialogs.path = dir.filePath("big.qrun");
        QVERIFY(SaveFileSafely(b.dialogs.path, QByteArray("0x4A00  Nop\r\n").repeated(20000)).ok);
        const QList<QByteArray> before = b.editor.lines();
        QVERIFY(b.Do("o"));
        QCOMPARE(b.history.steps(), 1);
        b.Apply(*b.history.Undo(b.editor.lines()));
        QCOMPARE(b.editor.lines(), before);
    }

    // Lines that are not those the newest step left (changed behind the history's back)
    // undo nothing, and the history, of no use now, is emptied.
    void foreignLinesClearTheHistory() {
        Bench b;
        b.Do("p24");
        b.Do("p25");
        QList<QByteArray> other = b.editor.lines();
        other[2] = "0x4A00  Nop";
        QVERIFY(!b.history.Undo(other));
        QCOMPARE(b.history.steps(), 0);
    }
};

QTEST_GUILESS_MAIN(TestListingHistory)
#include "test_listinghistory.moc"
