// Every wait for the board ends when it must: closing the window, a view switch, a new
// plot or an unplugged board end it at once, nothing more goes out or is stored, the window
// keeps working throughout, and the stack does not grow with the user's clicks.
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <functional>

#include "app/form1.h"
#include "bench/scales.h"
#include "tests/app/fakedialogs.h"
#include "tests/bench/scriptedboard.h"
#include "tests/support/findcontrol.h"
#include "tests/support/linkprobe.h"
#include "tests/support/samples.h"
#include "tests/support/settle.h"
#include "tests/support/tuning.h"

using testsupport::Find;

namespace {

enum class Situation { Poll, PolledPlot, StreamPlot };
enum class Ending { Close, ViewSwitch, NewMode, Unplug, None };
enum class Board { Silent, Late, Slow, Streaming, NeverOpened };

// Error boxes that stay open, as a modal box does, until the test's condition says the user
// closes them: each runs its own event loop meanwhile, in which the window's timers go on.
class HeldBoxes final : public editor::UserDialogs {
  public:
    std::function<bool()> closeWhen = [] { return true; };
    QStringList errors;
    int open = 0;
    int mostOpen = 0;

    bool RunOpenDialog(editor::FileDialogState&) override { return false; }
    bool RunSaveDialog(editor::FileDialogState&) override { return false; }
    void ShowWarning(const QString&) override {}
    bool Ask(const QString&) override { return true; }
    void ShowError(const QString& message) override {
        errors << message;
        mostOpen = std::max(mostOpen, ++open);
        QEventLoop box;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, &box, [&] {
            if (closeWhen()) box.quit();
        });
        look.start(5);
        box.exec();
        --open;
    }
};

}  // namespace

Q_DECLARE_METATYPE(Situation)
Q_DECLARE_METATYPE(Ending)
Q_DECLARE_METATYPE(Board)

class TestWaits : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        board_ = std::make_unique<ScriptedBoard>(clock_);
        QVERIFY(board_->ok());
        QVERIFY(dir_.isValid());
    }
    void cleanup() {
        form_.reset();
        board_.reset();
    }

    void endsAtOnce_data() {
        QTest::addColumn<Situation>("situation");
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<Board>("board");
        QTest::addColumn<QString>("repeat");  // Edit21
        const struct {
            const char* name;
            Situation situation;
            Board board;
        } waits[] = {
            {"poll, silent", Situation::Poll, Board::Silent},
            {"poll, late", Situation::Poll, Board::Late},
            {"AD0, silent", Situation::PolledPlot, Board::Silent},
            {"AD0, late", Situation::PolledPlot, Board::Late},
            {"AD0, slow", Situation::PolledPlot, Board::Slow},
            {"Plotter, silent", Situation::StreamPlot, Board::Silent},
            {"Plotter, slow", Situation::StreamPlot, Board::Slow},
            {"Plotter, streaming", Situation::StreamPlot, Board::Streaming},
        };
        const struct {
            const char* name;
            Ending ending;
        } endings[] = {{"close", Ending::Close},
                       {"view switch", Ending::ViewSwitch},
                       {"new mode", Ending::NewMode},
                       {"unplug", Ending::Unplug}};
        // Pairwise, not the whole product: every pair of a wait (situation and board), an
        // ending and a repeat time comes in some row. The wait, its end and what follows a
        // pass are separate steps, so a wrong end shows with one of them or a pair; the
        // product's 80 rows ran each pair three or four times over.
        const char* const repeats[] = {"-1", "0", "1"};
        for (int wi = 0; wi < int(std::size(waits)); ++wi)
            for (int ei = 0; ei < int(std::size(endings)); ++ei) {
                const auto& w = waits[wi];
                const auto& e = endings[ei];
                // The poll has no repeat field. The plotted waits follow one another in the
                // table, so (wi + ei) % 3 gives each of them every repeat time over its four
                // endings, and each ending every repeat time over the waits.
                const char* repeat = w.situation == Situation::Poll ? "1" : repeats[(wi + ei) % 3];
                QTest::addRow("%s, %s, Edit21 %s", w.name, e.name, repeat)
                    << w.situation << e.ending << w.board << QString::fromLatin1(repeat);
            }
        // No port: a plot draws one pass of zeros and ends by itself, whatever the fields.
        for (const char* repeat : {"-1", "0", "1"}) {
            QTest::addRow("AD0, no port, Edit21 %s", repeat)
                << Situation::PolledPlot << Ending::None << Board::NeverOpened
                << QString::fromLatin1(repeat);
            QTest::addRow("Plotter, no port, Edit21 %s", repeat)
                << Situation::StreamPlot << Ending::None << Board::NeverOpened
                << QString::fromLatin1(repeat);
        }
    }
    void endsAtOnce() {
        QFETCH(Situation, situation);
        QFETCH(Ending, ending);
        QFETCH(Board, board);
        QFETCH(QString, repeat);

        Start(board);
        Edit(21)->setText(repeat);
        Edit(10)->setText(board == Board::NeverOpened ? "0" : "0,2");
        form_->client().SetSamples(FilledSamples(0xAA));

        EndWatch watch(clock_);
        // The end comes while the action waits: once a polled action's first answer is in
        // and its next request is out, otherwise (a stream) after 150 ms.
        ArmEnd(watch, ending, situation != Situation::StreamPlot && board != Board::Silent);

        const double t0 = clock_.Ms();
        StartAction(situation);
        // The window never waits for the board: the press returns at once, and the action
        // runs on the link's thread until it ends.
        QVERIFY2(clock_.Ms() - t0 < 200, qPrintable(QString::number(clock_.Ms() - t0)));
        if (ending != Ending::None)
            QTRY_VERIFY_WITH_TIMEOUT(watch.endAt >= 0 || !form_->client().Busy(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            !form_->client().Busy() && (ending != Ending::Close || form_->linkClosed()), 15000);
        const double returnedAt = clock_.Ms();
        watch.Stop();

        if (ending == Ending::None) {
            CheckPassWithoutPort(situation, returnedAt - t0);
            return;
        }
        if (watch.endAt < 0) {
            // A single pass over a full-rate stream can be over before the end comes.
            QVERIFY(board == Board::Streaming && repeat == QStringLiteral("0"));
            return;
        }
        // Generous for a loaded machine and a sanitizer build; a wait that holds the window
        // (a reply's 301 ms, its 2 s bound) is far longer.
        QVERIFY2(watch.longestGap < 200,
                 qPrintable(QStringLiteral("timer gap %1 ms").arg(watch.longestGap)));
        // Closing holds the window on purpose: two settling pauses and the burst of 1000
        // "H" (here without its pauses; test_form1 times the real one).
        const double allowed = ending == Ending::Close     ? 3000
                               : ending == Ending::NewMode ? 1500
                                                           : 500;
        QVERIFY2(returnedAt - watch.endAt < allowed,
                 qPrintable(
                     QStringLiteral("returned %1 ms after the end").arg(returnedAt - watch.endAt)));
        CheckSentAfterEnd(ending, board, watch);
        if (QTest::currentTestFailed()) return;
        if (situation != Situation::Poll) QVERIFY(testsupport::LinkOf(form_).waiter().PlotStop());
        QVERIFY(!form_->client().Busy());

        // "Plotter" stores only values that came: no zeros are made up for a pause, a stop or
        // a lost board.
        // (A full-rate stream is left out: a pass's purge may cut a line to a lone LF, which
        // the board's protocol reads as 0.)
        if (board != Board::Streaming)
            for (quint8 v : form_->client().Samples()) QVERIFY(v != 0);
    }

    // A slow stream (a value every 300 ms, longer than a reply's bound) is read, not turned
    // into zeros.
    void slowStreamIsNotZeros() {
        Start(Board::Silent,
              testsupport::QuickClose([](devlink::LinkTuning& t) { t.firstByteBoundMs = 100; }));
        Edit(21)->setText("0");
        form_->client().SetSamples(FilledSamples(0xAA));
        board_->stream([](int k) { return k < 4 ? 7 + k : -1; }, 300, 50);
        QTimer::singleShot(1400, form_.get(), [this] { form_->MenuItem1Click(); });
        Button(66)->click();
        QTest::qWait(1400);
        QTRY_VERIFY(!form_->client().Busy());
        const auto buffer = form_->client().Samples();
        QCOMPARE((QList<int>{buffer[0], buffer[1], buffer[2], buffer[3], buffer[4]}),
                 (QList<int>{7, 8, 9, 10, 0xAA}));
    }

    // "AD1" pressed while "AD0" waits for a late answer: the late answer to "E" is not the
    // first sample of "AD1".
    void replacedPlotsReplyIsNotTheNewFirstSample() {
        Start(Board::Silent);
        board_->setReply([](char c) { return c == 'E' ? QByteArray("90\n") : "210\n"; }, 40);
        Edit(21)->setText("0");
        Edit(10)->setText("0");
        QTimer::singleShot(100, form_.get(), [this] { Button(71)->click(); });
        Button(70)->click();
        const bench::PlotSurface& s = form_->surface();
        // The view switch once "AD1" has drawn its first sample, however long a loaded
        // machine takes for it.
        QTRY_COMPARE_WITH_TIMEOUT(s.pixel(bench::X(0), bench::Y(210)), qRgb(0, 0, 0), 10000);
        form_->MenuItem1Click();
        QTRY_VERIFY(!form_->client().Busy());
        // The "AD1" trace lies at 210 from its first sample on; nothing at 90.
        QCOMPARE(s.pixel(bench::X(0), bench::Y(210)), qRgb(0, 0, 0));
        for (int x = bench::X(0); x <= bench::X(3); ++x)
            QCOMPARE(s.pixel(x, bench::Y(90)), qRgb(255, 255, 255));
        const QByteArray sent =
            board_->receivedAtLeast(testsupport::LinkOf(form_).status().BytesWritten());
        QVERIFY(sent.contains('F'));
        QVERIFY(!sent.mid(sent.indexOf('F')).contains('E'));
    }

    // Mode buttons pressed again and again while plots wait: each press ends the running
    // plot and replaces the start that waited, so nothing piles up: after a view switch the
    // link is idle at once and the board got nothing more.
    void manyPressesDoNotPileUp() {
        Start(Board::Silent);
        Edit(21)->setText("1");
        int presses = 0;
        QTimer presser;
        connect(&presser, &QTimer::timeout, [&] {
            if (++presses == 300) {
                presser.stop();
                form_->MenuItem1Click();
                return;
            }
            Button(presses % 2 == 0 ? 70 : 66)->click();
        });
        presser.start(1);
        Button(66)->click();
        QTRY_COMPARE_WITH_TIMEOUT(presses, 300, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!form_->client().Busy(), 1000);
        QVERIFY(testsupport::LinkOf(form_).waiter().PlotStop());
        const QByteArray sent =
            board_->receivedAtLeast(testsupport::LinkOf(form_).status().BytesWritten());
        // A marker after it: the link runs the window's requests in order, so whatever the
        // ended plots still had to send would come before the editor's "Stop".
        form_->editorView().Button64Click();
        testsupport::Settle(form_.get());
        QCOMPARE(board_->receivedAtLeast(testsupport::LinkOf(form_).status().BytesWritten()),
                 sent + 'I');
    }

    // A board that answers the poll with a number too long to read: one error box at a
    // time, the poll asks nothing while it is open and goes on once it is closed.
    void unreadablePollAnswerOpensOneBox() {
        HeldBoxes boxes;
        QFile ini(dir_.filePath("Morvane.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(board_->portText() + "\r\nNano\r\n");
        ini.close();
        form_ = std::make_unique<app::TForm1>(&boxes, dir_.path(), devlink::BackendFactory{},
                                              nullptr, testsupport::QuickClose());
        board_->setReply([](char) { return QByteArray("1234567890123\n"); });
        auto* timer2 = Find<QTimer>(form_.get(), "Timer2");
        timer2->setInterval(50);
        int ticks = 0;
        connect(timer2, &QTimer::timeout, form_.get(), [&] { ++ticks; });
        qsizetype sentWhenOpen = -1;
        qsizetype sentWhenClosed = -1;
        boxes.closeWhen = [&] {
            if (sentWhenOpen < 0) {
                sentWhenOpen = board_->receivedBytes().size();
                ticks = 0;
            }
            if (ticks < 10) return false;
            sentWhenClosed = board_->receivedBytes().size();
            boxes.closeWhen = [] { return true; };
            return true;
        };
        form_->MenuItem2Click();
        QVERIFY(timer2->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(sentWhenClosed >= 0, 10000);
        QCOMPARE(boxes.mostOpen, 1);
        QCOMPARE(boxes.errors,
                 QStringList{QStringLiteral("\"1234567890123\" is an invalid integer")});
        // Ten ticks while the box was open asked the board nothing.
        QCOMPARE(sentWhenClosed, sentWhenOpen);
        // Closed: the poll asks again, and the next box comes.
        QTRY_VERIFY_WITH_TIMEOUT(boxes.errors.size() >= 2, 5000);
        QCOMPARE(boxes.mostOpen, 1);
        Find<QPushButton>(form_.get(), "Button76")->click();  // "Off"
        QVERIFY(!timer2->isActive());
        form_.reset();
    }

  private:
    // Ends the action while it waits, and measures meanwhile how late a 10 ms timer of the
    // window ticks: it must keep ticking during every wait (the closing burst excepted).
    struct EndWatch {
        explicit EndWatch(const devlink::Clock& clock) : clock(clock), lastTick(clock.Ms()) {
            connect(&ticker, &QTimer::timeout, [this] {
                const double now = this->clock.Ms();
                if (measuring) longestGap = std::max(longestGap, now - lastTick);
                lastTick = now;
            });
            ticker.start(10);
            end.setSingleShot(true);
        }
        void Stop() {
            end.stop();
            trigger.stop();
            measuring = false;
        }

        const devlink::Clock& clock;
        double lastTick;
        double longestGap = 0;
        bool measuring = true;
        double endAt = -1;
        // What the board had just before the ending was asked for, and once it had returned:
        // the ending takes effect in between, so what the old action sent in that time was
        // sent before it.
        qsizetype sentBeforeEnd = -1;
        qsizetype sentAtEnd = -1;
        QTimer ticker;
        QTimer end;
        QTimer trigger;
    };

    // A polled action ends once its first answer is in and its next request is out; any
    // other after 150 ms.
    void ArmEnd(EndWatch& watch, Ending ending, bool polled) {
        connect(&watch.end, &QTimer::timeout, [this, &watch, ending] {
            watch.measuring = false;
            watch.sentBeforeEnd =
                board_->receivedAtLeast(testsupport::LinkOf(form_).status().BytesWritten()).size();
            watch.endAt = clock_.Ms();
            End(ending);
            watch.sentAtEnd =
                board_->receivedAtLeast(testsupport::LinkOf(form_).status().BytesWritten()).size();
            if (ending == Ending::NewMode) {
                // The new plot waits for the same board; a view switch ends it in turn.
                QTimer::singleShot(500, form_.get(), [this] { form_->MenuItem1Click(); });
            }
        });
        // The bench's own commands have gone out before: counted from here, the action's first
        // request and, once its answer is in, the next.
        const qsizetype before =
            board_->receivedAtLeast(testsupport::LinkOf(form_).status().BytesWritten()).size();
        connect(&watch.trigger, &QTimer::timeout, [this, &watch, before] {
            if (board_->receivedBytes().size() < before + 2) return;
            watch.trigger.stop();
            watch.end.start(0);
        });
        if (ending == Ending::None) return;
        if (polled)
            watch.trigger.start(2);
        else
            watch.end.start(150);
    }

    void StartAction(Situation situation) {
        switch (situation) {
            case Situation::Poll:
                form_->bench().Timer2Timer();
                break;
            case Situation::PolledPlot:
                Button(70)->click();
                break;
            case Situation::StreamPlot:
                Button(66)->click();
                break;
        }
    }

    // No port: one pass, over by itself, that keeps no value it did not receive.
    void CheckPassWithoutPort(Situation situation, double tookMs) {
        QVERIFY2(tookMs < 1000, qPrintable(QString::number(tookMs)));
        QVERIFY(testsupport::LinkOf(form_).waiter().PlotStop());
        const auto samples = form_->client().Samples();
        QVERIFY(std::all_of(samples.begin(), samples.end(), [&](quint8 v) {
            return v == (situation == Situation::StreamPlot ? 0 : 0xAA);
        }));
    }

    // The action has returned and the window's thread is here: what the board has once
    // everything written has arrived is everything that was sent. Nothing of the old action
    // follows the ending's return, nor the first byte the ending itself sent (a new plot's,
    // the closing burst's), which may come before the return.
    void CheckSentAfterEnd(Ending ending, Board board, const EndWatch& watch) {
        const QByteArray sent =
            board_->receivedAtLeast(testsupport::LinkOf(form_).status().BytesWritten());
        qsizetype from = watch.sentAtEnd;
        if (ending == Ending::Close || ending == Ending::NewMode) {
            const qsizetype own =
                sent.indexOf(ending == Ending::Close ? 'H' : 'F', watch.sentBeforeEnd);
            if (own >= 0) from = std::min(from, own);
        }
        const QByteArray after = sent.mid(from);
        switch (ending) {
            case Ending::Close:
                QCOMPARE(after, QByteArray(1000, 'H'));
                QVERIFY(!testsupport::LinkOf(form_)
                             .status()
                             .PortOpen());  // released for the next program
                break;
            case Ending::NewMode:
                // Only the new plot's requests ("AD1"), none of the old ones. (A silent board
                // never answers the old request, which the new plot awaits first.)
                QVERIFY2(after.count('F') == after.size(), after.left(40).constData());
                if (board != Board::Silent) QVERIFY(!after.isEmpty());
                break;
            case Ending::Unplug:
                // Nothing can reach an unplugged board; the window noticed the loss.
                QVERIFY(!testsupport::LinkOf(form_).status().PortOpen());
                break;
            default:
                QCOMPARE(after, QByteArray());
        }
    }

    // Closing here is about what ends and what goes out, not the burst's pace.
    void Start(Board board, devlink::LinkTuning tuning = testsupport::QuickClose()) {
        QFile ini(dir_.filePath("Morvane.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        const QByteArray port =
            board == Board::NeverOpened ? QByteArray("/nonexistent/board:") : board_->portText();
        ini.write(port + "\r\nNano\r\n");
        ini.close();
        form_ = std::make_unique<app::TForm1>(&dialogs_, dir_.path(), devlink::BackendFactory{},
                                              nullptr, std::move(tuning));
        QCOMPARE(testsupport::LinkOf(form_).status().PortOpen(), board != Board::NeverOpened);
        form_->MenuItem2Click();
        Find<QTimer>(form_.get(), "Timer2")->stop();  // polls only when the test says
        testsupport::Settle(form_.get());             // the bench's purge has gone out
        switch (board) {
            case Board::Silent:
            case Board::NeverOpened:
                break;
            case Board::Late:
                board_->setReply([](char) { return QByteArray("100\n"); }, 30);
                break;
            case Board::Slow:
                board_->setReply([](char) { return QByteArray("100\n"); }, 300);
                board_->stream([](int k) { return k < 100 ? 7 : -1; }, 300);
                break;
            case Board::Streaming:
                board_->stream([](int k) { return k % 200 + 1; }, 0.05);
                break;
        }
    }

    void End(Ending ending) {
        switch (ending) {
            case Ending::Close:
                form_->close();
                break;
            case Ending::ViewSwitch:
                form_->MenuItem1Click();
                break;
            case Ending::NewMode:
                Button(71)->click();
                break;
            case Ending::Unplug:
                board_->vanish();
                break;
            case Ending::None:
                break;
        }
    }

    QLineEdit* Edit(int n) {
        return Find<QLineEdit>(form_.get(), qPrintable(QStringLiteral("Edit%1").arg(n)));
    }
    QPushButton* Button(int n) {
        return Find<QPushButton>(form_.get(), qPrintable(QStringLiteral("Button%1").arg(n)));
    }

    devlink::Clock clock_;
    QTemporaryDir dir_;
    FakeDialogs dialogs_;
    std::unique_ptr<ScriptedBoard> board_;
    std::unique_ptr<app::TForm1> form_;
};

QTEST_MAIN(TestWaits)
#include "test_waits.moc"
