#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include "editor/files.h"
#include "editor/lines.h"
#include "editor/recovery.h"
#include "tests/support/fiforelease.h"

using namespace editor;

namespace {

ListingState Sample() {
    ListingState s;
    // Any bytes: a Latin-1 remark, line ends and a NUL typed into a remark.
    s.lines = {kStartMarker,
               "0x0105  A = 5",
               QByteArray(14, ' ') + "L1:",
               QByteArray(14, ' ') + "Rem caf\xe9 \r\n" + '\0',
               "0x2001  Goto L1:",
               kEndMarker};
    s.selected = 3;
    for (int k = 0; k < 256; ++k) s.labelAddress[k] = static_cast<quint8>(255 - k);
    s.instructionCount = -7;
    s.labelCounter = 1;
    s.edit5 = "1";
    s.edit6 = "x\xc2\xb5";
    s.programFileName = QStringLiteral("/home/ana/Übung.qrun");
    return s;
}

// A listing as "Save" writes it to the file its state names.
ListingState Saved(const QString& fileName) {
    ListingState s;
    s.lines = {kStartMarker, "0x0105  A = 5",
               QByteArray(14, ' ') + "L1:", "0x2001  Goto L1:", kEndMarker};
    s.labelAddress[1] = 1;
    s.programFileName = fileName;
    return s;
}

QStringList Files(const QString& dir) {
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

}  // namespace

class TestRecovery : public QObject {
    Q_OBJECT
  private slots:
    void roundTrip() {
        const ListingState s = Sample();
        const auto back = DecodeRecovery(EncodeRecovery(s));
        QVERIFY(back.has_value());
        QCOMPARE(*back, s);
    }

    // Whatever a damaged file holds, reading it gives no state and no crash.
    void damaged_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = EncodeRecovery(Sample());
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut short") << good.left(good.size() - 3);
        QTest::newRow("one byte more") << good + "x";
        QTest::newRow("other magic") << QByteArray(good).replace("Morvane", "Morgane");
        QTest::newRow("a listing file") << QByteArray("0x0105  A = 5\r\n");
        QByteArray huge;
        {
            QDataStream out(&huge, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_6_4);
            out << QByteArray("Morvane recovery") << quint32(1) << quint32(0xFFFFFFF0);
        }
        QTest::newRow("a count of four billion lines") << huge;
        ListingState noMarkers = Sample();
        noMarkers.lines.removeLast();
        QTest::newRow("no end marker") << EncodeRecovery(noMarkers);
    }
    void damaged() {
        QFETCH(QByteArray, bytes);
        QVERIFY(!DecodeRecovery(bytes).has_value());
    }

    // A window's file is written only when there is something to keep, is never offered
    // while the window runs, and is offered once the window is gone. The store that offers
    // it holds it, so a third window does not offer it too.
    void offeredOnlyWhenItsWindowIsGone() {
        QTemporaryDir dir;
        const QString folder = dir.filePath("recovery");
        auto first = std::make_unique<RecoveryStore>(folder);
        QVERIFY(!QFileInfo::exists(folder));  // nothing made before the first write
        QVERIFY(first->Keep(Sample()));
        QVERIFY(QFileInfo::exists(first->ownPath()));

        RecoveryStore second(folder);
        QVERIFY(!second.TakeOffer().has_value());
        QVERIFY(second.Keep(Sample()));  // its own file, beside the first's
        const QByteArray firstBytes = [&] {
            QFile f(first->ownPath());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();

        const QString firstPath = first->ownPath();
        first.reset();  // the first window closes; its file stays
        QVERIFY(QFileInfo::exists(firstPath));

        RecoveryStore third(folder);
        const auto offer = third.TakeOffer();
        QVERIFY(offer.has_value());
        QCOMPARE(offer->state, Sample());
        RecoveryStore fourth(folder);
        QVERIFY(!fourth.TakeOffer().has_value());  // third holds it; second still runs

        // The second window's own writes leave the offered file alone.
        ListingState other = Sample();
        other.lines.insert(1, "0x4A00  Nop");
        QVERIFY(second.Keep(other));
        QFile f(firstPath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), firstBytes);
        f.close();

        third.RemoveOffer();
        QVERIFY(!QFileInfo::exists(firstPath));
        QVERIFY(!third.hasOffer());
    }

    // An offer not answered stays for a later start; a dropped file leaves nothing to offer,
    // and the lock a killed window left without a file is cleared away.
    void unansweredOfferStays() {
        QTemporaryDir dir;
        const QString folder = dir.filePath("recovery");
        { RecoveryStore(folder).Keep(Sample()); }
        {
            RecoveryStore second(folder);
            QVERIFY(second.TakeOffer().has_value());
        }
        RecoveryStore third(folder);
        QVERIFY(third.TakeOffer().has_value());
        third.RemoveOffer();
        QCOMPARE(Files(folder), QStringList());

        {
            RecoveryStore dropping(folder);
            QVERIFY(dropping.Keep(Sample()));
            dropping.Drop();
            QVERIFY(!QFileInfo::exists(dropping.ownPath()));
        }
        QVERIFY(!RecoveryStore(folder).TakeOffer().has_value());

        QFile stale(QDir(folder).filePath("listing-gone.lock"));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        // A process that is gone, on this machine.
        stale.write("999999999\nmorvane\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        stale.close();
        QVERIFY(!RecoveryStore(folder).TakeOffer().has_value());
        QCOMPARE(Files(folder), QStringList());
    }

    // A window that went right after "Save", before its recovery file did (or whose undo
    // brought back the saved listing), left a listing that its named file holds: "Open" of
    // that file brings it back, so it is not offered and the recovery file goes. A named
    // file that differs, is gone or is no regular file leaves the offer as it was.
    void savedListingIsNotOffered_data() {
        QTest::addColumn<QString>("named");  // what the state's program file is
        QTest::addColumn<bool>("offered");
        QTest::newRow("as saved") << "same" << false;
        QTest::newRow("the same lines, LF") << "LF" << false;
        QTest::newRow("a line changed since") << "changed" << true;
        QTest::newRow("a line more") << "longer" << true;
        QTest::newRow("gone") << "gone" << true;
        QTest::newRow("a FIFO") << "fifo" << true;
        QTest::newRow("no name") << "none" << true;
    }
    void savedListingIsNotOffered() {
        QFETCH(QString, named);
        QFETCH(bool, offered);
        QTemporaryDir dir;
        const QString folder = dir.filePath("recovery");
        const QString program = dir.filePath("prog.qrun");
        const ListingState state = Saved(named == "none" ? QString() : program);
        QByteArray content = ListingFileContent(state.lines);
        if (named == "LF") content.replace("\r\n", "\n");
        if (named == "changed") content.replace("A = 5", "A = 6");
        if (named == "longer") content += "0x4A00  Nop\r\n";
        if (named == "fifo")
            QCOMPARE(mkfifo(QFile::encodeName(program).constData(), 0600), 0);
        else if (named != "gone")
            QVERIFY(SaveFileSafely(program, content).ok);
        const testsupport::FifoRelease release(program);
        { QVERIFY(RecoveryStore(folder).Keep(state)); }

        {
            RecoveryStore store(folder);
            const auto offer = store.TakeOffer();
            QCOMPARE(offer.has_value(), offered);
            if (offered) QCOMPARE(offer->state, state);
        }
        QVERIFY(!release.released());
        // What was not offered is gone for good; an offer not answered stays.
        QCOMPARE(RecoveryStore(folder).TakeOffer().has_value(), offered);
        QCOMPARE(Files(folder).size(), offered ? 1 : 0);
    }

    // The newest of several files is offered; one that does not read is passed over.
    void newestReadableIsOffered() {
        QTemporaryDir dir;
        const QString folder = dir.filePath("recovery");
        ListingState older = Sample();
        older.lines.insert(1, "0x4900  End");
        {
            RecoveryStore store(folder);
            QVERIFY(store.Keep(older));
            QFile file(store.ownPath());
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                     QFileDevice::FileModificationTime));
        }
        { RecoveryStore(folder).Keep(Sample()); }
        QFile junk(QDir(folder).filePath("listing-junk.recovery"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not ours");
        junk.close();

        RecoveryStore store(folder);
        const auto offer = store.TakeOffer();
        QVERIFY(offer.has_value());
        QCOMPARE(offer->state, Sample());
    }
};

QTEST_GUILESS_MAIN(TestRecovery)
#include "test_recovery.moc"
