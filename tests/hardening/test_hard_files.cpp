#include <QComboBox>
#include <QListView>
#include <QtTest>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/form1.h"
#include "tests/app/fakedialogs.h"
#include "tests/hardening/hardutil.h"
#include "tests/support/fiforelease.h"
#include "tests/support/linkprobe.h"
#include "tests/support/listrows.h"
#include "tests/support/permissions.h"
#include "tests/support/samples.h"
#include "tests/support/tuning.h"

using hard::Edit;
using hard::Find;

namespace {

const QByteArray kA1 = "0x0101  A = 1";
const QByteArray kInc = "0x2800  A = A + 1";
const QByteArray kNop = "0x4A00  Nop";

QByteArray WithCrLf(const QByteArrayList& lines) {
    QByteArray out;
    for (const QByteArray& l : lines) out += l + "\r\n";
    return out;
}

QString Invalid(const QByteArray& text) {
    return QStringLiteral("\"%1\" is an invalid integer").arg(QString::fromUtf8(text));
}

// Resets RLIMIT_FSIZE when it goes out of scope, so a failed check cannot leave it low.
struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t bytes) {
        signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit fails with EFBIG instead
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit low = saved;
        low.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &low);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved); }
    rlimit saved{};
};

}  // namespace

// Odd files through "Open" and "Save", settings files the start-up must survive, and saves
// that fail: the documented result, an error box where something went wrong, and a file
// that was there before stays byte-identical.
class TestFiles : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        dialogs_ = FakeDialogs();
    }
    void cleanup() {
        form_.reset();
        dir_.reset();
    }

    void openListing_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArrayList>("lines");  // the program lines after loading
        QTest::addColumn<QString>("error");
        const QByteArray longLine = kNop + " " + QByteArray(10000 - kNop.size() - 1, 'x');
        QTest::newRow("CR only") << kA1 + "\r" + kInc + "\r" << QByteArrayList{kA1, kInc}
                                 << QString();
        QTest::newRow("LF only") << kA1 + "\n" + kInc << QByteArrayList{kA1, kInc} << QString();
        QTest::newRow("mixed endings") << kA1 + "\r\n" + kInc + "\n" + kNop + "\r" + kA1
                                       << QByteArrayList{kA1, kInc, kNop, kA1} << QString();
        QTest::newRow("Ctrl-Z in the middle")
            << kA1 + "\r\n" + kInc.left(5) + "\x1a" + kInc.mid(5) + "\r\n" + kNop + "\r\n"
            << QByteArrayList{kA1, kInc.left(5)} << QString();
        QTest::newRow("blank and one-character lines")
            << "\r\n" + kA1 + "\r\nx\r\n\n\r" + kInc + "\r\n " << QByteArrayList{kA1, kInc}
            << QString();
        QTest::newRow("empty file") << QByteArray() << QByteArrayList{} << QString();
        QTest::newRow("10,000 characters a line")
            << WithCrLf({longLine, longLine}) << QByteArrayList{longLine, longLine} << QString();
        const QByteArray latin1 = kNop + " caf\xe9 \xff\xfe\x80\x01";
        const QByteArray badUtf8 = QByteArray(14, ' ') + "Rem \xc3\x28 \xed\xa0\x80";
        QTest::newRow("not UTF-8")
            << WithCrLf({latin1, badUtf8}) << QByteArrayList{latin1, badUtf8} << QString();
        QTest::newRow("NUL bytes") << WithCrLf({kNop + QByteArray(3, '\0') + "z"})
                                   << QByteArrayList{kNop + QByteArray(3, '\0') + "z"} << QString();
        QTest::newRow("malformed 0x line")
            << WithCrLf({kA1, "0xZZ00  bad", kInc}) << QByteArrayList{kA1, "0xZZ00  bad", kInc}
            << Invalid("$ZZ");
        QTest::newRow("0x alone") << WithCrLf({"0x", kA1}) << QByteArrayList{"0x", kA1}
                                  << QString();
        QTest::newRow("label line without a number")
            << WithCrLf({kA1, QByteArray(14, ' ') + "L:", kInc})
            << QByteArrayList{kA1, QByteArray(14, ' ') + "L:", kInc} << Invalid("");
        QTest::newRow("jump with letters") << WithCrLf({"0x2000  Goto Lab:"})
                                           << QByteArrayList{"0x2000  Goto Lab:"} << Invalid("ab");
        // Numbers that read as integers outside the table are left alone; a jump to one is
        // reported, since it keeps the address digits it came with.
        QTest::newRow("label and jump 999")
            << WithCrLf({kA1, QByteArray(14, ' ') + "L999:", "0x2000  Goto L999:"})
            << QByteArrayList{kA1, QByteArray(14, ' ') + "L999:", "0x2000  Goto L999:"}
            << QStringLiteral("Label 999 is outside 0 to 255");
        QTest::newRow("label 999 alone")
            << WithCrLf({kA1, QByteArray(14, ' ') + "L999:"})
            << QByteArrayList{kA1, QByteArray(14, ' ') + "L999:"} << QString();
    }
    void openListing() {
        QFETCH(QByteArray, content);
        QFETCH(QByteArrayList, lines);
        QFETCH(QString, error);
        Make();
        form_->editorView().Button1Click(56);  // something in the listing that loading replaces
        QVERIFY(hard::WriteAll(Path("in.qrun"), content));
        const QByteArray edit5 = Edit(form_.get(), 5)->text().toUtf8();
        dialogs_.fileName = Path("in.qrun");
        form_->editorView().Button59Click();

        QByteArrayList want = lines;
        want.prepend(QByteArray(8, ' ') + "<<<");
        want.append(QByteArray(8, ' ') + ">>>");
        QCOMPARE(form_->listing().lines(), want);
        QCOMPARE(form_->listing().selected(), int(want.size()) - 1);
        QCOMPARE(testsupport::RowCount(Find<QListView>(form_.get(), "ListBox1")), int(want.size()));
        QCOMPARE(dialogs_.errors, error.isNull() ? QStringList() : QStringList{error});
        QCOMPARE(Edit(form_.get(), 5)->text().toUtf8(), edit5);

        // Saved back as it was loaded, byte for byte, with CR LF after every line.
        dialogs_.errors.clear();
        dialogs_.fileName = Path("out.qrun");
        form_->editorView().Button60Click();
        QVERIFY(dialogs_.errors.isEmpty());
        QCOMPARE(hard::ReadAll(Path("out.qrun")), WithCrLf(lines));
    }

    // What "Open" does not read: the listing and the samples stay. A missing file is skipped
    // without a word; anything there that is no regular file is refused at once with an
    // error box, and its name is not remembered (a FIFO used to hold the window until
    // something wrote to it; here it is let go after 5 s, so that such a fault fails).
    void openUnreadable_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("error");
        const auto refused = [](const char* name, const char* what) {
            return QStringLiteral("\"%1\" is not a regular file (%2): nothing was read")
                .arg(QLatin1String(name), QLatin1String(what));
        };
        QTest::newRow("missing file") << QStringLiteral("missing.qrun") << 1 << QString();
        QTest::newRow("a folder") << QStringLiteral("folder.qrun") << 1
                                  << refused("folder.qrun", "a folder");
        QTest::newRow("a FIFO") << QStringLiteral("x.qrun") << 1 << refused("x.qrun", "a FIFO");
        QTest::newRow("a FIFO as sample data")
            << QStringLiteral("x.dat") << 2 << refused("x.dat", "a FIFO");
        QTest::newRow("a link to a device")
            << QStringLiteral("null.qrun") << 1 << refused("null.qrun", "a device");
    }
    void openUnreadable() {
        QFETCH(QString, name);
        QFETCH(int, filter);
        QFETCH(QString, error);
        Make();
        QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("folder.qrun")));
        for (const char* fifo : {"x.qrun", "x.dat"})
            QCOMPARE(mkfifo(QFile::encodeName(Path(fifo)).constData(), 0600), 0);
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), Path("null.qrun")));
        const testsupport::FifoRelease listingEnd(Path("x.qrun")), dataEnd(Path("x.dat"));
        form_->editorView().Button1Click(56);
        form_->client().SetSamples(FilledSamples(7));
        const QByteArrayList before = form_->listing().lines();
        dialogs_.filterIndex = filter;
        dialogs_.fileName = Path(name);
        form_->editorView().Button59Click();
        QVERIFY(!listingEnd.released());
        QVERIFY(!dataEnd.released());
        QCOMPARE(form_->listing().lines(), before);
        for (int i = 0; i < 256; ++i) QCOMPARE(int(form_->client().Samples()[i]), 7);
        QCOMPARE(dialogs_.errors, error.isNull() ? QStringList() : QStringList{error});
        // "Save" offers the opened name, and none that was refused.
        dialogs_.accept = false;
        form_->editorView().Button60Click();
        QCOMPARE(dialogs_.offeredNames.last(),
                 filter == 1 && error.isNull() ? Path(name) : QString());
    }

    void openData_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QList<int>>("values");  // the first entries after loading; -1: kept
        QTest::addColumn<QString>("error");
        QTest::newRow("fewer than 256 lines")
            << QByteArray("10\r\n20\r\n") << QList<int>{10, 20} << QString();
        QByteArray many;
        for (int i = 0; i < 300; ++i) many += QByteArray::number(299 - i) + "\r\n";
        QList<int> first;
        for (int i = 0; i < 256; ++i) first << (299 - i) % 256;
        QTest::newRow("more than 256 lines") << many << first << QString();
        QTest::newRow("bad numbers") << QByteArray(
                                            "abc\r\n-1\r\n300\r\n 5\r\n5 \r\n0b11\r\n\r\n"
                                            "2147483648\r\n\xc2\xb5\r\n")
                                     << QList<int>{0, 255, 44, 5, 0, 3, 0, 0, 0} << QString();
        QTest::newRow("bad 0x stops the load")
            << QByteArray("1\r\n0xZZ\r\n3\r\n") << QList<int>{1, -1, -1} << Invalid("$ZZ");
        QTest::newRow("Ctrl-Z") << QByteArray(
                                       "1\r\n2\x1a"
                                       "3\r\n4\r\n")
                                << QList<int>{1, 2, -1} << QString();
        QTest::newRow("CR only") << QByteArray("1\r2\r3") << QList<int>{1, 2, 3, -1} << QString();
        QTest::newRow("empty file") << QByteArray() << QList<int>{0, -1} << QString();
        QByteArray junk;
        for (int i = 0; i < 256; ++i) junk += char(i);
        // Lines end at bytes 10 and 13; byte 26 ends the file.
        QTest::newRow("binary junk") << junk << QList<int>{0, 0, 0, -1} << QString();
    }
    void openData() {
        QFETCH(QByteArray, content);
        QFETCH(QList<int>, values);
        QFETCH(QString, error);
        Make();
        form_->client().SetSamples(FilledSamples(7));
        QVERIFY(hard::WriteAll(Path("in.dat"), content));
        dialogs_.filterIndex = 2;
        dialogs_.fileName = Path("in.dat");
        const QByteArrayList listing = form_->listing().lines();
        form_->editorView().Button59Click();
        QCOMPARE(dialogs_.errors, error.isNull() ? QStringList() : QStringList{error});
        QByteArray want;
        for (int i = 0; i < 256; ++i) {
            const int v = i < values.size() && values[i] >= 0 ? values[i] : 7;
            QCOMPARE(int(form_->client().Samples()[i]), v);
            want += QByteArray::number(v) + "\r\n";
        }
        QCOMPARE(form_->listing().lines(), listing);
        dialogs_.errors.clear();
        dialogs_.fileName = Path("out.dat");
        form_->editorView().Button60Click();
        QVERIFY(dialogs_.errors.isEmpty());
        QCOMPARE(hard::ReadAll(Path("out.dat")), want);
    }

    // Start-up reads whatever "Morvane.ini" holds without crashing and puts the two texts
    // into the selectors as they stand; a text that names no port gives "COM error".
    void settingsAtStartUp_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("port");
        QTest::addColumn<QByteArray>("board");
        QTest::newRow("one line") << QByteArray("COM7:\r\n") << QByteArray("COM7:") << QByteArray();
        QTest::newRow("one line, no line end")
            << QByteArray("COM7:") << QByteArray("COM7:") << QByteArray();
        QTest::newRow("no lines") << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("CR only") << QByteArray("COM7:\rTiny\r") << QByteArray("COM7:")
                                 << QByteArray("Tiny");
        QTest::newRow("spaces kept")
            << QByteArray(" COM7: \r\nPico \r\n") << QByteArray(" COM7: ") << QByteArray("Pico ");
        QTest::newRow("Ctrl-Z in line 1")
            << QByteArray("CO\x1aM7:\r\nTiny\r\n") << QByteArray("CO") << QByteArray();
        QTest::newRow("10,000 characters")
            << QByteArray(10000, 'C') + "\r\nNano" << QByteArray(10000, 'C') << QByteArray("Nano");
        QByteArray junk;
        for (int i = 255; i >= 0; --i) junk += char(i);
        // Counting down, byte 26 (Ctrl-Z) comes before any line end: it ends line 1 and the
        // file.
        QTest::newRow("binary junk") << junk << junk.left(255 - 26) << QByteArray();
        QTest::newRow("three lines")
            << QByteArray("COM7:\r\nTiny\r\nmore\r\n") << QByteArray("COM7:") << QByteArray("Tiny");
    }
    void settingsAtStartUp() {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, port);
        QFETCH(QByteArray, board);
        QVERIFY(hard::WriteAll(Path("Morvane.ini"), content));
        Make();
        QCOMPARE(Find<QComboBox>(form_.get(), "ComboBox2")->currentText(), QString::fromUtf8(port));
        QCOMPARE(Find<QComboBox>(form_.get(), "ComboBox1")->currentText(),
                 QString::fromUtf8(board));
        QCOMPARE(Edit(form_.get(), 8)->text(), QStringLiteral("COM error"));
        QVERIFY(dialogs_.errors.isEmpty());
        // The window works: an instruction press lands in the listing.
        form_->editorView().Button1Click(56);
        QCOMPARE(form_->listing().lines().size(), 3);
    }

    // A folder in the place of "Morvane.ini": read as no settings; the write at closing
    // fails quietly and the window still closes.
    void settingsFileIsAFolder() {
        QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("Morvane.ini/inside")));
        Make();
        QCOMPARE(Find<QComboBox>(form_.get(), "ComboBox2")->currentText(), QString());
        QCOMPARE(Edit(form_.get(), 8)->text(), QStringLiteral("COM error"));
        Find<QComboBox>(form_.get(), "ComboBox1")->setCurrentText(QStringLiteral("Tiny"));
        QVERIFY(form_->close());
        // The settings are written on the link's thread as the closing ends.
        QTRY_VERIFY_WITH_TIMEOUT(form_->linkClosed(), 15000);
        QVERIFY(QFileInfo(Path("Morvane.ini/inside")).isDir());
        QVERIFY(dialogs_.errors.isEmpty());
    }

    // "Save" that cannot be done: the error box, and the file that was there stays
    // byte-identical, with no temporary file left behind.
    void saveFails_data() {
        QTest::addColumn<int>("kind");      // 1 listing, 2 sample data
        QTest::addColumn<QString>("name");  // relative to the test folder
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("sizeLimit");
        QTest::addColumn<bool>("readOnlyFolder");
        const QString notOpen = QStringLiteral("File not open");
        QTest::newRow("listing into a folder") << 1 << "earlier" << notOpen << false << false;
        QTest::newRow("data into a folder") << 2 << "earlier" << notOpen << false << false;
        QTest::newRow("listing into a missing folder")
            << 1 << "missing/new.qrun" << notOpen << false << false;
        QTest::newRow("data into a missing folder")
            << 2 << "missing/new.dat" << notOpen << false << false;
        QTest::newRow("listing, disk full")
            << 1 << "earlier/old.qrun" << QString() << true << false;
        QTest::newRow("data, disk full") << 2 << "earlier/old.dat" << QString() << true << false;
        // The file is writable, so it is written in place, but not before the new bytes
        // beyond its old end were found to fit.
        QTest::newRow("listing over a file in a read-only folder, disk full")
            << 1 << "earlier/old.qrun" << QString() << true << true;
        QTest::newRow("data over a file in a read-only folder, disk full")
            << 2 << "earlier/old.dat" << QString() << true << true;
        QTest::newRow("new listing in a read-only folder")
            << 1 << "earlier/new.qrun" << notOpen << false << true;
    }
    void saveFails() {
        QFETCH(int, kind);
        QFETCH(QString, name);
        QFETCH(QString, error);
        QFETCH(bool, sizeLimit);
        QFETCH(bool, readOnlyFolder);
        Make();
        for (int i = 0; i < 200; ++i) form_->editorView().Button1Click(56);
        form_->client().SetSamples(FilledSamples(200));
        // The folder "earlier" with the files a save must not damage.
        QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("earlier")));
        const QByteArray oldListing = WithCrLf({kA1, kInc});
        const QByteArray oldData = QByteArray("1\r\n").repeated(256);
        QVERIFY(hard::WriteAll(Path("earlier/old.qrun"), oldListing));
        QVERIFY(hard::WriteAll(Path("earlier/old.dat"), oldData));
        const QString earlier = Path("earlier");
        if (readOnlyFolder)
            QVERIFY(QFile::setPermissions(earlier, QFile::ReadOwner | QFile::ExeOwner));

        dialogs_.filterIndex = kind;
        dialogs_.fileName = Path(name);
        {
            testsupport::PermissionsBind bind;
            QVERIFY(bind.ok());
            std::optional<FileSizeLimit> limit;
            if (sizeLimit) limit.emplace(oldListing.size());
            form_->editorView().Button60Click();
        }
        if (readOnlyFolder)
            QFile::setPermissions(earlier, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QCOMPARE(dialogs_.errors.size(), 1);
        if (!error.isNull()) QCOMPARE(dialogs_.errors[0], error);
        QVERIFY(!dialogs_.errors[0].isEmpty());
        QCOMPARE(hard::ReadAll(Path("earlier/old.qrun")), oldListing);
        QCOMPARE(hard::ReadAll(Path("earlier/old.dat")), oldData);
        QCOMPARE(QDir(earlier).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 (QStringList{QStringLiteral("old.dat"), QStringLiteral("old.qrun")}));
        QVERIFY(!QFileInfo::exists(Path("missing")));
        // The name is kept for the next try, which works once the cause is gone.
        if (sizeLimit) {
            dialogs_.errors.clear();
            form_->editorView().Button60Click();
            QVERIFY(dialogs_.errors.isEmpty());
            QCOMPARE(hard::ReadAll(Path(name)), kind == 1 ? WithCrLf(QByteArrayList(200, kNop))
                                                          : QByteArray("200\r\n").repeated(256));
        }
    }

    // A read-only folder with writable files in it: "Save" writes the file in place, and
    // the folder gains nothing.
    void saveIntoReadOnlyFolder_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::newRow("listing") << 1 << "old.qrun";
        QTest::newRow("data") << 2 << "old.dat";
    }
    void saveIntoReadOnlyFolder() {
        QFETCH(int, kind);
        QFETCH(QString, name);
        Make();
        for (int i = 0; i < 3; ++i) form_->editorView().Button1Click(56);
        form_->client().SetSamples(FilledSamples(9));
        QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("ro")));
        QVERIFY(hard::WriteAll(Path("ro/old.qrun"), WithCrLf(QByteArrayList(50, kA1))));
        QVERIFY(hard::WriteAll(Path("ro/old.dat"), QByteArray("1\r\n").repeated(256)));
        QVERIFY(QFile::setPermissions(Path("ro"), QFile::ReadOwner | QFile::ExeOwner));
        dialogs_.filterIndex = kind;
        dialogs_.fileName = Path("ro/" + name);
        {
            testsupport::PermissionsBind bind;
            QVERIFY(bind.ok());
            form_->editorView().Button60Click();
        }
        QFile::setPermissions(Path("ro"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(dialogs_.errors, QStringList());
        QCOMPARE(hard::ReadAll(Path("ro/" + name)),
                 kind == 1 ? WithCrLf(QByteArrayList(3, kNop)) : QByteArray("9\r\n").repeated(256));
        QCOMPARE(QDir(Path("ro")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 (QStringList{QStringLiteral("old.dat"), QStringLiteral("old.qrun")}));
    }

    // The working folder read-only, "Morvane.ini" writable: closing the window still saves
    // the selectors, in place.
    void settingsSavedInReadOnlyFolder() {
        QVERIFY(hard::WriteSettings(dir_->path(), "COM7:", "Pico"));
        Make();
        Find<QComboBox>(form_.get(), "ComboBox1")->setCurrentText(QStringLiteral("Tiny"));
        QVERIFY(QFile::setPermissions(dir_->path(), QFile::ReadOwner | QFile::ExeOwner));
        // The settings are written on the link's thread as the closing ends: the permissions
        // must bind there. That thread ends with the closing, and its lowered rights with it.
        bool bound = false;
        testsupport::SessionOf(form_).Call([&bound](devlink::Link&) {
            thread_local testsupport::PermissionsBind bind;
            bound = bind.ok();
        });
        QVERIFY(bound);
        const bool closed = form_->close();
        const bool done = QTest::qWaitFor([this] { return form_->linkClosed(); }, 15000);
        QFile::setPermissions(dir_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(closed);
        QVERIFY(done);
        QCOMPARE(hard::ReadAll(Path("Morvane.ini")), QByteArray("COM7:\r\nTiny\r\n"));
        QCOMPARE(
            QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{QStringLiteral("Morvane.ini")});
        QVERIFY(dialogs_.errors.isEmpty());
    }

  private:
    QString Path(const QString& name) const { return dir_->filePath(name); }
    // The settings file is the point of these tests, not the closing burst's pace.
    void Make() {
        form_ = std::make_unique<app::TForm1>(&dialogs_, dir_->path(), devlink::BackendFactory{},
                                              nullptr, testsupport::QuickClose());
    }

    std::unique_ptr<QTemporaryDir> dir_;
    FakeDialogs dialogs_;
    std::unique_ptr<app::TForm1> form_;
};

QTEST_MAIN(TestFiles)
#include "test_hard_files.moc"
