#include <QScopeGuard>
#include <QtTest>

#include <atomic>
#include <thread>

#include "editor/lines.h"
#include "editor/numbers.h"
#include "editor/terminal.h"
#include "editor/transfer.h"
#include "link/link.h"
#include "link/serialport.h"
#include "tests/link/fakebackend.h"
#include "tests/link/ptypair.h"

using namespace editor;

namespace {

const QByteArray kSp14(14, ' ');

QList<QByteArray> Listing(const QList<QByteArray>& program) {
    return QList<QByteArray>{kStartMarker} + program + QList<QByteArray>{kEndMarker};
}

// The board's side of a transfer: collects what arrives, each piece with the clock reading
// when it was read, until `expected` bytes came or the bound passed.
class Receiver {
  public:
    Receiver(const devlink::Clock& clock, PtyPair& pty, qsizetype expected,
             double boundMs = 10000) {
        thread_ = std::thread([this, &clock, &pty, expected, boundMs] {
            const double end = clock.Ms() + boundMs;
            qsizetype total = 0;
            while (total < expected && clock.Ms() < end) {
                const QByteArray piece = pty.receive(1);
                if (piece.isEmpty()) continue;  // receive blocked in poll for 1 ms
                pieces_.append({clock.Ms(), piece});
                total += piece.size();
            }
        });
    }
    ~Receiver() { Join(); }
    void Join() {
        if (thread_.joinable()) thread_.join();
    }
    QByteArray bytes() const {
        QByteArray all;
        for (const auto& p : pieces_) all += p.second;
        return all;
    }
    // When each CR-ended text was complete on the board's side.
    QList<std::pair<QByteArray, double>> texts() const {
        QList<std::pair<QByteArray, double>> out;
        QByteArray current;
        for (const auto& [time, piece] : pieces_)
            for (const char c : piece) {
                current += c;
                if (c == '\r') {
                    out.append({current, time});
                    current.clear();
                }
            }
        return out;
    }

  private:
    std::thread thread_;
    QList<std::pair<double, QByteArray>> pieces_;
};

struct StatusLine {
    QString text;
    TransferView view() {
        return {[this](const QString& s) { text = s; }, [this](const QString& s) { text += s; }};
    }
};

struct TerminalLine {
    QString text;
    int carets = 0;
    const devlink::Clock* clock = nullptr;  // when set, each redraw's time goes to shownAt
    QList<double> shownAt;
    Terminal::View view() {
        return {[this] { return text; },
                [this](const QString& s) {
                    text = s;
                    if (clock != nullptr) shownAt << clock->Ms();
                },
                [this] { ++carets; }};
    }
};

}  // namespace

class TestTransfer : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { link_.clock().Start(); }
    void init() {
        pty_ = std::make_unique<PtyPair>();
        QVERIFY(pty_->ok());
        link_.Choose({pty_->portText(), "Nano"});
        link_.port().Close();
    }
    void cleanup() {
        pty_.reset();
        link_.port().Open("");
        link_.port().Close();
    }

    void sends_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QList<QByteArray>>("program");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("status");
        const QList<QByteArray> example{kSp14 + "L1:", "0x0105  A = 5", "0x4200  Print A",
                                        kSp14 + "Rem loop", "0x4900  End"};
        QTest::newRow("run") << int(TransferKind::Run) << example
                             << QByteArray("p3\r261\r16896\r18688\r")
                             << QStringLiteral("p3  261 16896 18688 ");
        QTest::newRow("eeprom") << int(TransferKind::Eeprom) << example
                                << QByteArray("e3\r261\r16896\r18688\r")
                                << QStringLiteral("e3  261 16896 18688 ");
        QTest::newRow("empty program") << int(TransferKind::Run) << QList<QByteArray>{}
                                       << QByteArray("p0\r") << QStringLiteral("p0  ");
        // Sent because its first six bytes are above six spaces, but not counted in the header.
        QTest::newRow("two leading spaces")
            << int(TransferKind::Run)
            << QList<QByteArray>{"0x0105  A = 5", "  0x42 from a file", "      x", "0x4900"}
            << QByteArray("p2\r261\r66\r18688\r") << QStringLiteral("p2  261 66 18688 ");
        QTest::newRow("upper-case X and short lines")
            << int(TransferKind::Eeprom) << QList<QByteArray>{"0X01FF", "0x4A", "!", "  "}
            << QByteArray("e3\r511\r74\r0\r") << QStringLiteral("e3  511 74 0 ");
    }
    void sends() {
        QFETCH(int, kind);
        QFETCH(QList<QByteArray>, program);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, status);
        StatusLine line;
        Receiver board(link_.clock(), *pty_, bytes.size());
        Transfer(link_, TransferKind(kind), Listing(program), line.view());
        board.Join();
        QCOMPARE(board.bytes(), bytes);
        QCOMPARE(line.text, status);
        QVERIFY(link_.status().PortOpen());
        // A marker sent afterwards is the next byte: nothing followed the transfer.
        devlink::SendControl(link_.port(), devlink::Control::Stop);
        QCOMPARE(pty_->receiveCount(1), QByteArray("I"));
    }

    // Every pause is a lower bound and the board's side reads only after the bytes were
    // written, so the time from the start of the transfer to the arrival of the last word
    // can never be less than the pauses before it, however slow the machine. Same program,
    // same machine: EEPROM's longer pauses make it clearly slower than Run.
    void pacing() {
        struct Case {
            TransferKind kind;
            QByteArray header;
            double minimumMs;
        };
        // 200 ms first. Run: 1 ms after the header, 1 ms before each word and 1 ms after each
        // but the last. EEPROM: 20 ms after the header, 10 ms after each word but the last.
        const Case cases[] = {{TransferKind::Run, "p40", 200.0 + 1 + 40 + 39},
                              {TransferKind::Eeprom, "e40", 200.0 + 20 + 39 * 10}};
        const QList<QByteArray> program(40, "0x2800  A = A + 1");
        double lastMs[2] = {0, 0};
        for (const Case& c : cases) {
            const QByteArray bytes = c.header + "\r" + QByteArray("10240\r").repeated(40);
            StatusLine line;
            Receiver board(link_.clock(), *pty_, bytes.size());
            const double start = link_.clock().Ms();
            Transfer(link_, c.kind, Listing(program), line.view());
            board.Join();
            QCOMPARE(board.bytes(), bytes);
            const auto texts = board.texts();
            QCOMPARE(texts.size(), 41);
            const double first = texts.first().second - start;
            const double last = texts.last().second - start;
            QVERIFY2(first >= 200, qPrintable(QString::number(first)));
            QVERIFY2(last >= c.minimumMs, qPrintable(QString::number(last)));
            lastMs[c.kind == TransferKind::Run ? 0 : 1] = last;
        }
        QVERIFY2(lastMs[1] > lastMs[0] + 100,
                 qPrintable(QStringLiteral("%1 %2").arg(lastMs[0]).arg(lastMs[1])));
    }

    // What a pseudo-terminal cannot show: the control lines after the open, set by board
    // name exactly, and each text going out as one write.
    void controlLinesAndWrites_data() {
        QTest::addColumn<QByteArray>("board");
        QTest::addColumn<QString>("dtr");
        QTest::newRow("Pico") << QByteArray("Pico") << "dtr 1";
        QTest::newRow("Nano") << QByteArray("Nano") << "dtr 0";
        QTest::newRow("pico") << QByteArray("pico") << "dtr 0";
        QTest::newRow("CH32") << QByteArray("CH32") << "dtr 0";
    }
    void controlLinesAndWrites() {
        QFETCH(QByteArray, board);
        QFETCH(QString, dtr);
        FakeDevice device;
        link_.port().SetBackendFactory(
            [&device] { return std::make_unique<FakeBackend>(&device); });
        link_.Choose({"/dev/fake:", board});
        StatusLine line;
        Transfer(link_, TransferKind::Run, Listing({"0x0101  A = 1", kSp14 + "L1:", "0x4900"}),
                 line.view());
        link_.port().Open("");
        link_.port().SetBackendFactory({});
        QStringList calls;
        for (const QString& call : device.calls)
            calls << call.section(QStringLiteral(" timeout"), 0, 0);
        QCOMPARE(calls, (QStringList{"open /dev/fake 1000000", "dtr 0", "rts 0", dtr, "rts 0",
                                     "write 3", "write 4", "write 6", "close"}));
        QCOMPARE(device.written, QByteArray("p2\r257\r18688\r"));
    }

    // A board that stops reading: the first write that gets nowhere within the transfer's
    // stall bound ends the transfer, for the command line's send and for the window (whose
    // other writes have no stall bound) alike.
    void stalledBoardEndsTransfer_data() {
        QTest::addColumn<double>("stallMs");
        QTest::addColumn<qsizetype>("takes");
        QTest::addColumn<int>("writes");  // write calls made
        QTest::addColumn<bool>("stalled");
        QTest::addColumn<quint64>("handedOver");  // bytes of the writes that went whole
        const QByteArray header = "p3\r";
        const QByteArray first = "257\r";
        QTest::newRow("header stalls") << 5000.0 << qsizetype(0) << 1 << true << quint64(0);
        QTest::newRow("second word stalls") << 5000.0 << qsizetype(header.size() + first.size() + 1)
                                            << 3 << true << quint64(header.size() + first.size());
        QTest::newRow("all taken") << 5000.0 << qsizetype(-1) << 4 << false << quint64(17);
        QTest::newRow("window: the same bound")
            << 0.0 << qsizetype(header.size()) << 2 << true << quint64(header.size());
    }
    void stalledBoardEndsTransfer() {
        QFETCH(double, stallMs);
        QFETCH(qsizetype, takes);
        QFETCH(int, writes);
        QFETCH(bool, stalled);
        QFETCH(quint64, handedOver);
        FakeDevice device;
        device.takes = takes;
        device.unsent = 3;
        link_.port().SetBackendFactory(
            [&device] { return std::make_unique<FakeBackend>(&device); });
        link_.Choose({"/dev/fake:", "Nano"});
        link_.tuning().writeStallMs = stallMs;
        StatusLine line;
        Transfer(link_, TransferKind::Run,
                 Listing({"0x0101  A = 1", "0x0102  A = 2", "0x4900  End"}), line.view());
        QCOMPARE(link_.port().WriteStalled(), stalled);
        QCOMPARE(link_.status().BytesWritten(), handedOver);
        QCOMPARE(link_.port().Drain(5000), qint64(3));
        // The link's own bound again once the transfer is over.
        QCOMPARE(link_.tuning().writeStallMs, stallMs);
        link_.tuning().writeStallMs = 0;
        link_.port().Open("");
        link_.port().SetBackendFactory({});
        QStringList written;
        for (const QString& call : device.calls)
            if (call.startsWith(QLatin1String("write"))) written << call;
        QCOMPARE(written.size(), writes);
        for (const QString& call : written)
            QVERIFY2(call.endsWith(" timeout 5000"), qPrintable(call));
        QVERIFY(device.calls.contains(QStringLiteral("drain 5000")));
    }

    // What the window tells after a transfer to a board that stopped taking bytes: how many
    // words left the port (a word the driver still holds did not), and that what is left in
    // the driver is discarded; nothing when every byte went.
    void finishSaysHowFarItGot_data() {
        QTest::addColumn<qsizetype>("takes");
        QTest::addColumn<qint64>("unsent");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("drain");
        QTest::addColumn<bool>("discarded");
        const auto words = [](int n) {
            return QStringLiteral(
                       "The board took no byte for 5 s: %1 of 3 words went out; the program on "
                       "the board is incomplete")
                .arg(n);
        };
        // "p3\r" 3 bytes, then "257\r" 4, "258\r" 4, "18688\r" 6.
        QTest::newRow("header stalls")
            << qsizetype(0) << qint64(0) << words(0) << "drain 0" << false;
        QTest::newRow("second word stalls")
            << qsizetype(8) << qint64(0) << words(1) << "drain 0" << false;
        QTest::newRow("second word stalls, the first still in the driver")
            << qsizetype(8) << qint64(3) << words(0) << "drain 0" << true;
        QTest::newRow("all written, the last two still in the driver")
            << qsizetype(-1) << qint64(5) << words(2) << "drain 5000" << true;
        QTest::newRow("all gone") << qsizetype(-1) << qint64(0) << QString() << "drain 5000"
                                  << false;
    }
    void finishSaysHowFarItGot() {
        QFETCH(qsizetype, takes);
        QFETCH(qint64, unsent);
        QFETCH(QString, message);
        QFETCH(QString, drain);
        QFETCH(bool, discarded);
        FakeDevice device;
        device.takes = takes;
        device.unsent = unsent;
        link_.port().SetBackendFactory(
            [&device] { return std::make_unique<FakeBackend>(&device); });
        link_.Choose({"/dev/fake:", "Nano"});
        StatusLine line;
        const TransferTally tally =
            Transfer(link_, TransferKind::Run,
                     Listing({"0x0101  A = 1", "0x0102  A = 2", "0x4900  End"}), line.view());
        const std::optional<QString> said = FinishTransfer(link_, tally);
        link_.port().Open("");
        link_.port().SetBackendFactory({});
        QCOMPARE(said.value_or(QString()), message);
        QVERIFY2(device.calls.contains(drain), qPrintable(device.calls.join(", ")));
        QCOMPARE(device.calls.contains(QStringLiteral("discard output")), discarded);
    }

    // A pseudo-terminal whose board never reads fills up and takes no more: the transfer
    // ends within the stall bound after the last byte it took, and the words said to have
    // gone out are exactly the whole words the board can read.
    void deafBoardEndsTransfer() {
        link_.tuning().transferStallMs = 200;
        const auto bound =
            qScopeGuard([this] { link_.tuning().transferStallMs = devlink::kTransferStallMs; });
        const QList<QByteArray> program(12000, "0x2800  A = A + 1");
        StatusLine line;
        const TransferTally tally =
            Transfer(link_, TransferKind::Run, Listing(program), line.view());
        const double endedAt = link_.clock().Ms();
        const std::optional<QString> said = FinishTransfer(link_, tally);
        QVERIFY(link_.clock().Ms() - endedAt < 100);  // nothing more to wait for after a stall
        QVERIFY(said.has_value());
        static const QRegularExpression form(QStringLiteral(
            "^The board took no byte for 0\\.2 s: (\\d+) of 12000 words went out; the program "
            "on the board is incomplete$"));
        const QRegularExpressionMatch m = form.match(*said);
        QVERIFY2(m.hasMatch(), qPrintable(*said));
        const int out = m.captured(1).toInt();
        const QByteArray got = pty_->receive(200);
        QVERIFY(got.startsWith("p12000\r"));
        QCOMPARE(got.count("10240\r"), out);
        QVERIFY2(out > 0 && out < 12000, qPrintable(*said));
    }

    void failedOpen() {
        // An earlier successful open does not matter: the flag follows the latest open.
        QVERIFY(link_.ReopenPort());
        link_.Choose({"/nonexistent/board:", "Nano"});
        StatusLine line;
        line.text = "old";
        Transfer(link_, TransferKind::Eeprom, Listing({"0x0101  A = 1"}), line.view());
        QCOMPARE(line.text, QStringLiteral("COM error"));
        QVERIFY(!link_.status().PortOpen());
        // Back on the board's port, a marker is the first byte it gets: the failed
        // transfer wrote nothing before or after its open.
        link_.Choose({pty_->portText(), "Nano"});
        QVERIFY(link_.ReopenPort());
        devlink::SendControl(link_.port(), devlink::Control::Stop);
        QCOMPARE(pty_->receiveCount(1), QByteArray("I"));
    }

    // A bad instruction line ends the transfer there; what came before it was sent.
    void badLineStopsTransfer() {
        StatusLine line;
        const QByteArray before = "p3\r257\r";
        Receiver board(link_.clock(), *pty_, before.size(), 2000);
        QVERIFY_THROWS_EXCEPTION(
            ConvertError,
            Transfer(link_, TransferKind::Run,
                     Listing({"0x0101  A = 1", "0xZZ00  bad", "0x4900  End"}), line.view()));
        board.Join();
        QCOMPARE(board.bytes(), before);
        devlink::SendControl(link_.port(),
                             devlink::Control::Stop);  // the next byte: nothing after the bad line
        QCOMPARE(pty_->receiveCount(1), QByteArray("I"));
        QCOMPARE(line.text, QStringLiteral("p3  257 "));
    }

    void terminalShowsFourBytesATick_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QStringList>("afterTicks");
        QTest::newRow("CR gets a space")
            << QByteArray("12\r\n") << QStringList{QStringLiteral("12 \r\n")};
        QTest::newRow("six bytes, two ticks")
            << QByteArray("abcdef")
            << QStringList{QStringLiteral("abcd"), QStringLiteral("abcdef")};
        QTest::newRow("high bytes as Latin-1")
            << QByteArray("\xB5\xFF\x01") << QStringList{QStringLiteral(u"\u00B5\u00FF\u0001")};
        QTest::newRow("CR as fourth byte")
            << QByteArray("abc\rd")
            << QStringList{QStringLiteral("abc \r"), QStringLiteral("abc \rd")};
    }
    void terminalShowsFourBytesATick() {
        QFETCH(QByteArray, sent);
        QFETCH(QStringList, afterTicks);
        QVERIFY(link_.ReopenPort());
        Terminal terminal(link_);
        terminal.setShowIntervalMs(0);  // every tick shows what it read
        TerminalLine edit8;
        pty_->send(sent);
        QTRY_COMPARE(link_.status().PendingBytes(), quint32(sent.size()));
        for (const QString& expected : afterTicks) {
            terminal.Tick(edit8.view());
            QCOMPARE(edit8.text, expected);
        }
        QCOMPARE(edit8.carets, afterTicks.size());
        terminal.Tick(edit8.view());  // nothing waiting: nothing changes
        QCOMPARE(edit8.text, afterTicks.last());
        QCOMPARE(edit8.carets, afterTicks.size());
    }

    void terminalKeepsNewestCharacters() {
        QVERIFY(link_.ReopenPort());
        Terminal terminal(link_);
        TerminalLine edit8;
        edit8.text = QStringLiteral("x") + QString(Terminal::kMaxTextLength - 2, QLatin1Char('.'));
        pty_->send("1234");
        QTRY_COMPARE(link_.status().PendingBytes(), 4u);
        terminal.Tick(edit8.view());
        QCOMPARE(edit8.text.size(), Terminal::kMaxTextLength);
        QVERIFY(edit8.text.endsWith(QStringLiteral(".1234")));
        QVERIFY(!edit8.text.contains(QLatin1Char('x')));
    }

    // A board printing without pause: the line is redrawn at most every kShowIntervalMs,
    // not on every tick, and nothing read is lost. The first bytes after a quiet spell show
    // at once.
    void terminalRedrawsAtMostEveryInterval() {
        QVERIFY(link_.ReopenPort());
        Terminal terminal(link_);
        TerminalLine edit8;
        edit8.clock = &link_.clock();
        const QByteArray sent = "0123456789abcdefghij";  // five ticks' worth
        pty_->send(sent);
        QTRY_COMPARE(link_.status().PendingBytes(), quint32(sent.size()));
        terminal.Tick(edit8.view());
        QCOMPARE(edit8.text, QStringLiteral("0123"));
        for (int i = 0; i < 4; ++i) terminal.Tick(edit8.view());
        QCOMPARE(link_.status().PendingBytes(), 0u);
        QTRY_COMPARE((terminal.Tick(edit8.view()), edit8.text), QString::fromLatin1(sent));
        for (qsizetype i = 1; i < edit8.shownAt.size(); ++i)
            QVERIFY2(edit8.shownAt[i] - edit8.shownAt[i - 1] >= Terminal::kShowIntervalMs,
                     qPrintable(QStringLiteral("redraws %1 ms apart")
                                    .arg(edit8.shownAt[i] - edit8.shownAt[i - 1])));
        QCOMPARE(edit8.carets, int(edit8.shownAt.size()));
    }

    // A text put into the line by someone else (a transfer's status, "COM error") is what
    // later bytes are appended to; bytes read before it and not yet shown went with the old
    // text, as they would have had they been shown.
    void terminalAppendsToWhatOthersWrote() {
        QVERIFY(link_.ReopenPort());
        Terminal terminal(link_);
        TerminalLine edit8;
        edit8.text = QStringLiteral("COM open");
        pty_->send("abcdef");
        QTRY_COMPARE(link_.status().PendingBytes(), 6u);
        terminal.Tick(edit8.view());
        terminal.Tick(edit8.view());
        QCOMPARE(edit8.text, QStringLiteral("COM openabcd"));
        edit8.text = QStringLiteral("p0  ");
        pty_->send("gh");
        QTRY_COMPARE((terminal.Tick(edit8.view()), edit8.text), QStringLiteral("p0  gh"));
    }

    // After a transfer the first tick throws away what waits; the line is emptied a second
    // later (the ticks meanwhile read nothing, and the window goes on working); only bytes
    // arriving afterwards are shown.
    void clearAfterTransfer() {
        QVERIFY(link_.ReopenPort());
        Terminal terminal(link_);
        QVERIFY(!terminal.clearPending());
        terminal.TransferEnded();
        QVERIFY(terminal.clearPending());
        TerminalLine edit8;
        edit8.text = QStringLiteral("p0  ");
        pty_->send("stale");
        QTRY_COMPARE(link_.status().PendingBytes(), 5u);
        const double start = link_.clock().Ms();
        terminal.Tick(edit8.view());
        QVERIFY(link_.clock().Ms() - start < 500);  // the tick itself does not wait
        QCOMPARE(link_.status().PendingBytes(), 0u);
        pty_->send("ok");
        QTRY_COMPARE(link_.status().PendingBytes(), 2u);
        double clearedAt = -1;
        while (clearedAt < 0 && link_.clock().Ms() - start < 3000) {
            terminal.Tick(edit8.view());
            if (edit8.text != QStringLiteral("p0  ")) clearedAt = link_.clock().Ms();
            QTest::qWait(10);
        }
        QVERIFY2(clearedAt - start >= 990, qPrintable(QString::number(clearedAt - start)));
        QVERIFY(!terminal.clearPending());
        QCOMPARE(edit8.text, QStringLiteral("ok"));
    }

    // The window works during the second before the clearing: a status someone else shows
    // meanwhile (a port reopened: "COM open") is not wiped by it.
    void clearKeepsANewerStatus() {
        QVERIFY(link_.ReopenPort());
        Terminal terminal(link_);
        terminal.TransferEnded();
        TerminalLine edit8;
        edit8.text = QStringLiteral("p0  ");
        terminal.Tick(edit8.view());
        edit8.text = QStringLiteral("COM open");
        const double start = link_.clock().Ms();
        while (terminal.clearPending() && link_.clock().Ms() - start < 3000) {
            terminal.Tick(edit8.view());
            QTest::qWait(10);
        }
        QVERIFY(!terminal.clearPending());
        QCOMPARE(edit8.text, QStringLiteral("COM open"));
    }

    void terminalWithoutPort() {
        Terminal terminal(link_);
        TerminalLine edit8;
        edit8.text = QStringLiteral("kept");
        terminal.Tick(edit8.view());
        QCOMPARE(edit8.text, QStringLiteral("kept"));
    }

    void sendNumber_data() {
        QTest::addColumn<QByteArray>("edit9");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("hex") << QByteArray("0x1F") << QByteArray("31\r");
        QTest::newRow("negative") << QByteArray("-5") << QByteArray("-5\r");
        QTest::newRow("invalid reads 0") << QByteArray("abc") << QByteArray("0\r");
        QTest::newRow("bad hex sends nothing") << QByteArray("0xZZ") << QByteArray();
    }
    void sendNumber() {
        QFETCH(QByteArray, edit9);
        QFETCH(QByteArray, sent);
        QVERIFY(link_.ReopenPort());
        Terminal(link_).SendNumber(edit9);
        devlink::SendControl(
            link_.port(),
            devlink::Control::Stop);  // a marker: what came before it is all that was sent
        QCOMPARE(pty_->receiveCount(sent.size() + 1), sent + "I");
    }

    void edit9Changed() {
        QCOMPARE(Terminal::Edit9Changed(QStringLiteral("12\r")), QStringLiteral("12\r"));
        QCOMPARE(Terminal::Edit9Changed(QStringLiteral("1\r2")), std::nullopt);
        QCOMPARE(Terminal::Edit9Changed(QString()), std::nullopt);
    }

  private:
    devlink::Link link_;
    std::unique_ptr<PtyPair> pty_;
};

QTEST_GUILESS_MAIN(TestTransfer)
#include "test_transfer.moc"
