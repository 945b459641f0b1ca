// The window never does the board's waiting: a plot goes on under a modal dialog, the
// window's own timers keep their pace through a transfer, the terminal's first second and
// the closing, the window is gone before the closing burst starts, and requests that come
// in a quick burst end and replace each other as the user means them to.
#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>

#include "app/form1.h"
#include "bench/plotexport.h"
#include "bench/scales.h"
#include "tests/app/fakedevices.h"
#include "tests/app/fakedialogs.h"
#include "tests/bench/scriptedboard.h"
#include "tests/link/fakebackend.h"
#include "tests/link/ptypair.h"
#include "tests/support/findcontrol.h"
#include "tests/support/linkprobe.h"
#include "tests/support/settle.h"
#include "tests/support/tuning.h"

using testsupport::Find;
using testsupport::Settle;

namespace {

// The save dialog as the user meets it: modal, with its own event loop, open for a while.
class ModalDialogs final : public editor::UserDialogs {
  public:
    int openMs = 1000;
    double openedAt = -1, closedAt = -1;
    const devlink::Clock* clock = nullptr;
    QStringList errors;

    bool RunOpenDialog(editor::FileDialogState&) override { return false; }
    bool RunSaveDialog(editor::FileDialogState&) override {
        QDialog dialog;
        dialog.setModal(true);
        QTimer::singleShot(openMs, &dialog, &QDialog::reject);
        openedAt = clock->Ms();
        dialog.exec();
        closedAt = clock->Ms();
        return false;
    }
    void ShowError(const QString& message) override { errors << message; }
    void ShowWarning(const QString& message) override { errors << message; }
    bool Ask(const QString&) override { return true; }
};

// The longest pause between ticks of a 10 ms timer of the window's thread.
class TickWatch {
  public:
    explicit TickWatch(const devlink::Clock& clock) : clock_(clock) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const double now = clock_.Ms();
            if (last_ >= 0) longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
        timer_.start(10);
    }
    double longest() const { return longest_; }

  private:
    const devlink::Clock& clock_;
    QTimer timer_;
    double last_ = -1;
    double longest_ = 0;
};

}  // namespace

class TestLinkThread : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        // Qt's painter hands the pieces of a large image to its thread pool, whose queue it
        // guards with locks the thread sanitizer (run on these tests) cannot see: with two
        // pool threads or more it takes the queue for a race between them. One pool thread
        // paints the same pixels.
        QThreadPool::globalInstance()->setMaxThreadCount(1);
    }
    void init() {
        board_ = std::make_unique<ScriptedBoard>(clock_);
        QVERIFY(board_->ok());
        QVERIFY(dir_.isValid());
        dialogs_ = std::make_unique<ModalDialogs>();
        dialogs_->clock = &clock_;
    }
    void cleanup() {
        form_.reset();
        board_.reset();
    }

    // What the link announces reaches the window in the order it was announced, across
    // many wake-ups of the window's thread, the board's words crossing in the client's own
    // queue (this runs under the thread sanitizer too): every reading of every poll, in the
    // poll's order with the board's counted values, and the labels show the last ones.
    void announcementsReachTheWindowInOrder() {
        Start();
        auto next = std::make_shared<std::atomic<int>>(0);
        // Only the poll's letters are answered: the window's opening command may reach the
        // board after this (under load), and answers to it would come after a poll's purge
        // and be read as that poll's first readings.
        board_->setReply([next](char c) {
            if (c < 'A' || c > 'H') return QByteArray();
            return QByteArray::number((*next)++ % 256) + "\n";
        });
        QList<int> labels;
        QStringList texts;
        connect(&form_->client().news(), &devlink::LinkNews::pollReading, this,
                [&](int label, const QString& text) {
                    labels << label;
                    texts << text;
                });
        constexpr int kTicks = 40;
        for (int tick = 1; tick <= kTicks; ++tick) {
            // A tick while the link is still busy (the last poll's end) is skipped.
            QTRY_VERIFY(!form_->client().Busy());
            form_->bench().Timer2Timer();
            QTRY_COMPARE(labels.size(), 8 * tick);
        }
        const std::array<int, 8> order{1, 2, 3, 4, 6, 7, 8, 5};
        for (qsizetype i = 0; i < labels.size(); ++i) {
            QCOMPARE(labels[i], order[static_cast<std::size_t>(i % 8)]);
            QVERIFY2(texts[i].endsWith(QLatin1Char('=') + QString::number(i % 256)),
                     qPrintable(texts[i]));
        }
        for (int n = 1; n <= 8; ++n) {
            const auto at = std::find(order.begin(), order.end(), n) - order.begin();
            QCOMPARE(Find<QLabel>(form_.get(), QStringLiteral("Label%1").arg(n))->text(),
                     texts[8 * (kTicks - 1) + at]);
        }
    }

    // "AD0" every 4 ms with repeat -1: while the save dialog is open, requests go on at
    // the same pace, and the recorded times stay the board's.
    void plotGoesOnUnderAModalDialog() {
        Start();
        board_->setReply([](char) { return QByteArray("100\n"); });
        Edit(21)->setText("-1");
        Edit(10)->setText("0,2");
        Button(70)->click();
        QTest::qWait(500);
        Find<QAction>(form_.get(), "ActionSaveData")->trigger();
        QVERIFY(dialogs_->closedAt > dialogs_->openedAt);
        form_->MenuItem1Click();
        QTRY_VERIFY(!form_->client().Busy());
        QList<double> during;
        for (const auto& b : board_->received())
            if (b.value == 'E' && b.atMs > dialogs_->openedAt && b.atMs < dialogs_->closedAt)
                during << b.atMs;
        const double open = dialogs_->closedAt - dialogs_->openedAt;
        // One request per 4 ms; an idle plot would show none.
        QVERIFY2(during.size() >= open / 4 * 0.8,
                 qPrintable(QStringLiteral("%1 requests in %2 ms").arg(during.size()).arg(open)));
        double gap = 0;
        for (qsizetype k = 1; k < during.size(); ++k)
            gap = std::max(gap, during[k] - during[k - 1]);
        QVERIFY2(gap < 50, qPrintable(QString::number(gap)));
    }

    // A 10 ms timer of the window keeps ticking through an "EEPROM" transfer (200 ms and
    // 10 ms per word), the terminal's first second and the closing burst.
    void windowTimerKeepsItsPace() {
        // The closing burst at its own pace.
        Start(devlink::LinkTuning{});
        form_->MenuItem1Click();  // "EEPROM" is the editor's
        TickWatch watch(clock_);
        for (int i = 0; i < 40; ++i) form_->editorView().Button1Click(24);  // A = A + 1
        const double t0 = clock_.Ms();
        form_->editorView().Button63Click();
        QTRY_VERIFY_WITH_TIMEOUT(board_->receivedBytes().count('\r') >= 41, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(Find<QLineEdit>(form_.get(), "Edit8")->text().isEmpty(), 5000);
        QVERIFY(clock_.Ms() - t0 > 1000);
        form_->close();
        QTRY_VERIFY_WITH_TIMEOUT(form_->linkClosed(), 15000);
        QVERIFY2(watch.longest() < 100, qPrintable(QString::number(watch.longest())));
    }

    // Closing: the window is gone before the board receives its first "H", and it receives
    // exactly a thousand.
    void windowGoesBeforeTheBurst() {
        Start();
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        double hiddenAt = -1;
        struct HideWatch : QObject {
            double* at;
            const devlink::Clock* clock;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Hide && *at < 0) *at = clock->Ms();
                return false;
            }
        } watch;
        watch.at = &hiddenAt;
        watch.clock = &clock_;
        form_->installEventFilter(&watch);
        const qsizetype before = board_->receivedBytes().size();
        form_->close();
        QVERIFY(hiddenAt >= 0);
        QVERIFY(!form_->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(form_->linkClosed(), 15000);
        form_->removeEventFilter(&watch);
        const QList<ScriptedBoard::Byte> got = board_->received().mid(before);
        QCOMPARE(got.size(), 1000);
        QVERIFY(std::all_of(got.begin(), got.end(), [](const auto& b) { return b.value == 'H'; }));
        QVERIFY2(got.first().atMs > hiddenAt,
                 qPrintable(
                     QStringLiteral("H at %1, hidden at %2").arg(got.first().atMs).arg(hiddenAt)));
    }

    // In one quick burst while "Plotter" waits: "[Sin]", "AD0", then the editor view. The
    // table goes out, "AD0" never runs hidden, and the terminal works again.
    void quickBurstEndsInTheEditor() {
        Start();
        Button(66)->click();
        QTRY_VERIFY(testsupport::SessionOf(form_).PlotRunning());
        Button(83)->click();
        Button(70)->click();
        form_->MenuItem1Click();
        QTRY_VERIFY_WITH_TIMEOUT(!form_->client().Busy(), 3000);
        const qsizetype settled =
            board_->receivedAtLeast(testsupport::LinkOf(form_).status().BytesWritten()).size();
        QTest::qWait(500);
        const QByteArray after = board_->receivedBytes().mid(settled);
        QVERIFY2(!after.contains('E'), after.left(40).constData());
        QVERIFY(board_->receivedBytes().contains("Q127\r"));  // the table went out
        QVERIFY(Find<QTimer>(form_.get(), "Timer1")->isActive());
        board_->sendLater("hello", 0);
        QTRY_VERIFY(Find<QLineEdit>(form_.get(), "Edit8")->text().endsWith("hello"));
    }

    // A "Run" that fails on an unreadable line, while the port watch still waits for the
    // lost board: the transfer opened the port, so the watch is told, and waits no more.
    void failedRunStillTellsThePortWatch() {
        FakeDevice dev;
        FakeBackend* last = nullptr;
        auto source = std::make_unique<FakeDeviceSource>();
        FakeDeviceSource* devices = source.get();
        const devlink::DeviceInfo pico{QStringLiteral("/dev/ttyACM0"), QStringLiteral("Pico"),
                                       QStringLiteral("Quillrune"), QStringLiteral("QR-1")};
        devices->devices = {pico};
        WriteIni("/dev/ttyACM0:");
        form_ = std::make_unique<app::TForm1>(
            dialogs_.get(), dir_.path(),
            [&] {
                auto backend = std::make_unique<FakeBackend>(&dev);
                last = backend.get();
                return backend;
            },
            std::move(source));
        QVERIFY(testsupport::LinkOf(form_).status().PortOpen());
        last->lost();
        devices->Set({});
        QTRY_VERIFY(form_->portWatch().awaiting());
        form_->listing().LoadListing({"        <<<", "0xZZ00  broken", "        >>>"}, false);
        form_->editorView().Button62Click();
        QTRY_COMPARE(dialogs_->errors.size(), 1);
        Settle(form_.get());
        QVERIFY(testsupport::LinkOf(form_).status().PortOpen());
        QVERIFY(!form_->portWatch().awaiting());
        form_.reset();
    }

    // "Run" to a board that stops reading: the transfer ends once no byte went out for the
    // stall bound, and an error box says how far the program got.
    void runToABoardThatStopsReadingSaysHowFarItGot() {
        FakeDevice dev;
        WriteIni("/dev/fake:");
        form_ = std::make_unique<app::TForm1>(
            dialogs_.get(), dir_.path(), [&dev] { return std::make_unique<FakeBackend>(&dev); });
        // The window goes before the device it writes to.
        const auto gone = qScopeGuard([this] { form_.reset(); });
        QVERIFY(testsupport::LinkOf(form_).status().PortOpen());
        Settle(form_.get());
        // "p3700\r", then "10240\r" for each word: the board takes 3484 words and a part of
        // the next, then nothing.
        dev.takes = dev.written.size() + 6 + 6 * 3484 + 2;
        QList<QByteArray> lines{"        <<<"};
        lines += QList<QByteArray>(3700, "0x2800  A = A + 1");
        lines << "        >>>";
        form_->listing().LoadListing(lines, false);
        dialogs_->errors.clear();
        form_->editorView().Button62Click();
        QTRY_VERIFY_WITH_TIMEOUT(!dialogs_->errors.isEmpty(), 30000);
        QCOMPARE(dialogs_->errors,
                 QStringList{"The board took no byte for 5 s: 3484 of 3700 words went out; the "
                             "program on the board is incomplete"});
        QTRY_VERIFY(!form_->client().Busy());
    }

    // Closing while "Run" waits for a board that stopped reading (a pseudo-terminal nobody
    // reads, which fills up): the window hides at once and the closing is over within the
    // stall bound, not after every word's own time-out; the settings are written.
    void closeDuringAStalledRunEndsWithinTheBound() {
        PtyPair deaf;
        QVERIFY(deaf.ok());
        WriteIni(deaf.portText());
        // Long enough that the close comes inside it also on a slow (sanitized) run: the
        // test sees the stall only some 100 ms after the last byte.
        constexpr int kBoundMs = 3000;
        devlink::LinkTuning tuning;
        tuning.transferStallMs = kBoundMs;
        form_ = std::make_unique<app::TForm1>(dialogs_.get(), dir_.path(),
                                              devlink::BackendFactory{}, nullptr, tuning);
        const auto gone = qScopeGuard([this] { form_.reset(); });
        QVERIFY(testsupport::LinkOf(form_).status().PortOpen());
        QList<QByteArray> lines{"        <<<"};
        lines += QList<QByteArray>(12000, "0x2800  A = A + 1");
        lines << "        >>>";
        form_->listing().LoadListing(lines, false);
        form_->editorView().Button62Click();
        // Full: the transfer has written words, and none for a while (a word goes every
        // few milliseconds while the board takes them; the condition is looked at every 50).
        quint64 seen = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const quint64 now = testsupport::LinkOf(form_).status().BytesWritten();
                const bool still = now > 1000 && now == seen;
                seen = now;
                return still;
            }(),
            60000);
        QVERIFY(form_->client().Busy());
        QFile::remove(dir_.filePath("Morvane.ini"));
        const double closedAt = clock_.Ms();
        form_->close();
        QVERIFY(!form_->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(form_->linkClosed(), 10000);
        const double took = clock_.Ms() - closedAt;
        // The bound, the closing's two pauses of 100 ms, and some room.
        QVERIFY2(took < kBoundMs + 200 + 700, qPrintable(QString::number(took)));
        QVERIFY(QFile::exists(dir_.filePath("Morvane.ini")));
        QVERIFY(dialogs_->errors.isEmpty());  // no box for a window that is gone
    }

    // "AD0" against a slow board, then "Plotter", with "Save data..." at once: the data saved
    // is always that of the pass the area shows (its grid and its header agree).
    void savedDataMatchesTheAreaShown() {
        Start();
        board_->setReply([](char) { return QByteArray("100\n"); }, 30);
        Edit(21)->setText("1");
        Edit(10)->setText("0,2");
        Button(70)->click();
        QTRY_VERIFY(form_->plotPainter().record().samples().size() > 3);
        Button(66)->click();
        const QImage grid = BareGrid();
        for (int i = 0; i < 40; ++i) {
            const auto mode = form_->plotPainter().record().mode();
            const bool bare = bench::PlotAreaPicture(form_->surface()) == grid;
            // AD0's pass has drawn samples; the Plotter's pass has none yet (nothing streams).
            if (mode == bench::PlotMode::AD0) QVERIFY(!bare);
            if (mode == bench::PlotMode::Plotter) QVERIFY(bare);
            QTest::qWait(10);
        }
        form_->MenuItem1Click();
        QTRY_VERIFY(!form_->client().Busy());
    }

    // A plot started while the help picture covers the area takes the picture away, so the
    // plot is seen (the written design kept it until a view switch: an obvious fault).
    void plotTakesTheHelpPictureAway() {
        Start();
        form_->MenuItem3Click();  // "Nano": Image2
        auto* picture = Find<QWidget>(form_.get(), "Image2");
        QVERIFY(picture->isVisibleTo(form_.get()));
        Edit(21)->setText("0");
        Button(70)->click();
        QVERIFY(!picture->isVisibleTo(form_.get()));
        form_->MenuItem1Click();
        QTRY_VERIFY(!form_->client().Busy());
    }

    // "AD0" ended by a view switch while its reply was on the way, the bench shown again and
    // "AD0" asked for anew: the switch's purge took the reply, so the new plot asks at once
    // instead of waiting out the reply's bound (a minute here, so a slow machine cannot pass
    // for a fault or a fault for a slow machine).
    void plotAfterAViewSwitchAsksAtOnce() {
        Start(testsupport::QuickClose([](devlink::LinkTuning& t) { t.firstByteBoundMs = 60000; }));
        board_->setReply([](char) { return QByteArray(); });  // the first request waits
        Edit(21)->setText("-1");
        Edit(10)->setText("0");
        Button(70)->click();
        QTRY_COMPARE(Requests('E').size(), 1);
        form_->MenuItem1Click();
        QTRY_VERIFY(!form_->client().Busy());
        // The reply comes after all: the link may take it while idle (it goes to the
        // terminal) or leave it to the switch's purge.
        const qint64 sent = board_->sent();
        board_->sendLater("100\n", 0);
        QTRY_VERIFY(board_->sent() >= sent + 4);
        form_->MenuItem2Click();
        Find<QTimer>(form_.get(), "Timer2")->stop();
        board_->setReply([](char) { return QByteArray("100\n"); });
        Button(70)->click();
        QTRY_VERIFY_WITH_TIMEOUT(Requests('E').size() > 1, 20000);
        form_->MenuItem1Click();
        QTRY_VERIFY(!form_->client().Busy());
    }

  private:
    QList<double> Requests(char letter) const {
        QList<double> at;
        for (const auto& b : board_->received())
            if (b.value == letter) at << b.atMs;
        return at;
    }
    void WriteIni(const QByteArray& port) {
        QFile ini(dir_.filePath("Morvane.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(port + "\r\nNano\r\n");
    }
    void Start(devlink::LinkTuning tuning = testsupport::QuickClose()) {
        WriteIni(board_->portText());
        form_ = std::make_unique<app::TForm1>(
            dialogs_.get(), dir_.path(), devlink::BackendFactory{}, nullptr, std::move(tuning));
        QVERIFY(testsupport::LinkOf(form_).status().PortOpen());
        form_->MenuItem2Click();
        Find<QTimer>(form_.get(), "Timer2")->stop();
        Settle(form_.get());
    }
    static QImage BareGrid() {
        bench::PlotSurface s;
        bench::Raster(s);
        return bench::PlotAreaPicture(s);
    }
    QLineEdit* Edit(int n) { return Find<QLineEdit>(form_.get(), QStringLiteral("Edit%1").arg(n)); }
    QPushButton* Button(int n) {
        return Find<QPushButton>(form_.get(), QStringLiteral("Button%1").arg(n));
    }

    devlink::Clock clock_;
    QTemporaryDir dir_;
    std::unique_ptr<ModalDialogs> dialogs_;
    std::unique_ptr<ScriptedBoard> board_;
    std::unique_ptr<app::TForm1> form_;
};

QTEST_MAIN(TestLinkThread)
#include "test_linkthread.moc"
