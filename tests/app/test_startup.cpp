// The command line of morvane: what it takes for itself, what it leaves to Qt and what it
// refuses; and a file named there, opened in the window as "Open" opens it, also while the
// window offers a listing that a window that is gone left behind.
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QtTest>

#include "app/form1.h"
#include "app/startoptions.h"
#include "editor/files.h"
#include "tests/app/fakedialogs.h"
#include "tests/link/fakebackend.h"

namespace {

const QList<QByteArray> kLesson{"0x0105  A = 5", QByteArray(14, ' ') + "L1:", "0x4200  Print A",
                                "0x2001  Goto L1:"};

// The errors with the reason behind them, which FakeDialogs leaves out.
class ReasonDialogs final : public editor::UserDialogs {
  public:
    QStringList errors;
    bool RunOpenDialog(editor::FileDialogState&) override { return false; }
    bool RunSaveDialog(editor::FileDialogState&) override { return false; }
    void ShowError(const QString& message) override { errors << message; }
    void ShowErrorWithReason(const QString& message, const QString& reason) override {
        errors << message + QStringLiteral(" | ") + reason;
    }
    void ShowWarning(const QString&) override {}
    bool Ask(const QString&) override { return false; }
};

}  // namespace

class TestStartup : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        dialogs_ = FakeDialogs();
        QVERIFY(dir_.isValid());
        QByteArray bytes;
        for (const QByteArray& line : kLesson) bytes += line + "\r\n";
        QVERIFY(editor::SaveFileSafely(Path("lesson.qrun"), bytes).ok);
    }
    void cleanup() {
        form_.reset();
        QDir(dir_.filePath(QStringLiteral("recovery"))).removeRecursively();
    }

    // error: a part of the message, empty when the command line is right.
    void commandLine_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("listing");
        QTest::addColumn<bool>("version");
        QTest::addColumn<QString>("error");
        const QString none;
        QTest::newRow("a listing") << QStringList{"lesson.qrun"} << "lesson.qrun" << false << none;
        QTest::newRow("with --scale")
            << QStringList{"--scale", "1.5", "lesson.qrun"} << "lesson.qrun" << false << none;
        QTest::newRow("Qt's value is no listing")
            << QStringList{"-platform", "offscreen", "lesson.qrun"} << "lesson.qrun" << false
            << none;
        QTest::newRow("Qt's options with two dashes, joined or alone")
            << QStringList{"--style=Fusion", "-reverse", "--platform", "xcb", "a.qrun"} << "a.qrun"
            << false << none;
        QTest::newRow("--version") << QStringList{"--version"} << none << true << none;
        QTest::newRow("unknown option") << QStringList{"--bogus", "lesson.qrun"} << none << false
                                        << "unknown option \"--bogus\"";
        QTest::newRow("unknown short option")
            << QStringList{"-x"} << none << false << "unknown option \"-x\"";
        QTest::newRow("-version is not ours")
            << QStringList{"-version"} << none << false << "unknown option \"-version\"";
        QTest::newRow("two listings") << QStringList{"a.qrun", "b.qrun"} << "a.qrun" << false
                                      << "not \"a.qrun\" and \"b.qrun\"";
        QTest::newRow("Qt's option without its value")
            << QStringList{"-platform"} << none << false << "-platform needs a value";
    }
    void commandLine() {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        const app::StartOptions o = app::ParseStartOptions(args);
        QTEST(o.version, "version");
        if (error.isEmpty()) {
            QCOMPARE(o.error, QString());
            QTEST(o.listing, "listing");
        } else {
            QVERIFY2(o.error.contains(error), qPrintable(o.error));
        }
        QCOMPARE(app::VersionText(), QStringLiteral("Morvane 3.2\n"));
    }

    // The file opens as "Open" opens it: the same listing, no recovery file, and its name
    // (relative to the folder started in) remembered, so "Save" and "Open" offer it.
    void namedListingOpensAsOpen() {
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir_.path()));
        MakeForm();
        form_->OpenNamedFile(QStringLiteral("lesson.qrun"));
        QVERIFY(QDir::setCurrent(before));
        const QList<QByteArray> opened = form_->listing().lines();
        QCOMPARE(opened.mid(1, kLesson.size()), kLesson);
        QVERIFY(dialogs_.errors.isEmpty());
        form_->keeper().Flush();
        QVERIFY(!QFileInfo::exists(form_->keeper().store().ownPath()));

        dialogs_.accept = false;
        form_->editorView().Button60Click();
        QCOMPARE(dialogs_.offeredNames.last(), Path("lesson.qrun"));
        form_->editorView().Button59Click();
        QCOMPARE(dialogs_.offeredNames.last(), Path("lesson.qrun"));

        // What the button makes of the same file.
        dialogs_.accept = true;
        dialogs_.fileName = Path("lesson.qrun");
        form_->editorView().Button61Click();
        form_->editorView().Button59Click();
        QCOMPARE(form_->listing().lines(), opened);
    }

    // A name "Open" cannot read says so, with the name and the system's reason; the listing
    // stays as it was.
    void unreadableNamedFile() {
        MakeForm();
        form_->OpenNamedFile(Path("gone.qrun"));
        QCOMPARE(dialogs_.errors, QStringList{QStringLiteral("File not open")});
        QCOMPARE(form_->listing().lines().size(), 2);

        ReasonDialogs window;
        app::NamedFileDialogs named(Path("gone.qrun"), window);
        named.NotOpened(QStringLiteral("No such file or directory"));
        QCOMPARE(window.errors, QStringList{QStringLiteral("File not open | ") + Path("gone.qrun") +
                                            QStringLiteral(": No such file or directory")});
    }

    // A name ending in ".dat" is sample data, as "Open" reads it with that filter.
    void namedDataFile() {
        QVERIFY(editor::SaveFileSafely(Path("wave.dat"), "7\r\n200\r\n").ok);
        MakeForm();
        form_->OpenNamedFile(Path("wave.dat"));
        QCOMPARE(form_->client().Samples()[0], quint8(7));
        QCOMPARE(form_->client().Samples()[1], quint8(200));
        QCOMPARE(form_->listing().lines().size(), 2);
        QVERIFY(dialogs_.errors.isEmpty());
    }

    // The offer of a listing left behind stays while the named file opens below it:
    // "Restore" puts the kept listing in its place, and Ctrl+Z brings the file's back.
    void offerStaysOverTheNamedFile() {
        MakeForm();
        form_->editorView().Button1Click(24);
        const QList<QByteArray> kept = form_->listing().lines();
        form_->keeper().Flush();
        form_.reset();

        MakeForm();
        auto* notice = form_->findChild<QWidget*>(QStringLiteral("RecoveryNotice"));
        QVERIFY(notice != nullptr);
        form_->OpenNamedFile(Path("lesson.qrun"));
        QCOMPARE(form_->listing().lines().mid(1, kLesson.size()), kLesson);
        QVERIFY(notice->isVisibleTo(form_.get()));

        form_->findChild<QPushButton*>(QStringLiteral("ButtonRestore"))->click();
        QCOMPARE(form_->listing().lines(), kept);
        form_->keeper().Undo();
        QCOMPARE(form_->listing().lines().mid(1, kLesson.size()), kLesson);
    }

  private:
    QString Path(const QString& name) const { return dir_.filePath(name); }
    void MakeForm() {
        form_ = std::make_unique<app::TForm1>(
            &dialogs_, dir_.path(), [this] { return std::make_unique<FakeBackend>(&device_); });
    }

    QTemporaryDir dir_;
    FakeDialogs dialogs_;
    FakeDevice device_;
    std::unique_ptr<app::TForm1> form_;
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
