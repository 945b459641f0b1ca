// The link thread's requests: what each does while another runs (skipped, ending it,
// between its requests, after it), and how a view switch and the closing treat what waits.
#include <QtTest>

#include <atomic>
#include <mutex>

#include "link/session.h"
#include "tests/link/ptypair.h"
#include "tests/support/sessionprobe.h"

using namespace devlink;

Q_DECLARE_METATYPE(devlink::Request)

namespace {

// What the actions did, in order, from whichever thread.
class Log {
  public:
    void Add(const QString& s) {
        const std::lock_guard lock(mutex_);
        lines_ << s;
    }
    QStringList lines() const {
        const std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    mutable std::mutex mutex_;
    QStringList lines_;
};

// A poll or plot: waits between its "requests" until it is ended.
LinkSession::Action Looping(Log& log, const QString& name) {
    return [&log, name](devlink::Link& l) {
        log.Add(name + " start");
        try {
            for (;;) {
                l.waiter().AtSafePoint();
                l.waiter().WaitUntil(l.clock().Ms() + 2);
            }
        } catch (const WaitEnded&) {
            log.Add(name + " ended");
            throw;
        }
    };
}

// A transfer or a table: straight pauses that nothing ends.
LinkSession::Action Straight(Log& log, const QString& name, double ms) {
    return [&log, name, ms](devlink::Link& l) {
        log.Add(name + " start");
        l.clock().WaitMs(ms);
        log.Add(name + " done");
    };
}

LinkSession::Action Once(Log& log, const QString& name) {
    return [&log, name](devlink::Link&) { log.Add(name); };
}

}  // namespace

class TestSession : public QObject {
    Q_OBJECT
  private slots:
    // A second request while a first one runs: the log says what happened to both.
    void requestWhileAnotherRuns_data() {
        QTest::addColumn<Request>("runningKind");  // PollTick/Plot: a loop; else straight
        QTest::addColumn<Request>("nextKind");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("log");
        const QStringList loopEndedThenNext{"first start", "first ended", "next"};
        const QStringList betweenRequests{"first start", "next"};
        const QStringList afterIt{"first start", "first done", "next"};
        QTest::newRow("poll tick during a plot: skipped")
            << Request::Plot << Request::PollTick << false << QStringList{"first start"};
        QTest::newRow("poll tick during a transfer: skipped")
            << Request::Transfer << Request::PollTick << false
            << QStringList{"first start", "first done"};
        QTest::newRow("plot during a plot: ends it, then runs")
            << Request::Plot << Request::Plot << true << loopEndedThenNext;
        QTest::newRow("plot during a poll: ends it, then runs")
            << Request::PollTick << Request::Plot << true << loopEndedThenNext;
        QTest::newRow("plot during a transfer: after it")
            << Request::Transfer << Request::Plot << true << afterIt;
        QTest::newRow("plot during a table: after it")
            << Request::Table << Request::Plot << true << afterIt;
        QTest::newRow("command during a plot: between its requests")
            << Request::Plot << Request::Command << true << betweenRequests;
        QTest::newRow("table during a plot: between its requests")
            << Request::Plot << Request::Table << true << betweenRequests;
        QTest::newRow("command during a transfer: after it")
            << Request::Transfer << Request::Command << true << afterIt;
        QTest::newRow("transfer during a plot: ends it, then runs")
            << Request::Plot << Request::Transfer << true << loopEndedThenNext;
        QTest::newRow("transfer during a transfer: after it")
            << Request::Transfer << Request::Transfer << true << afterIt;
        QTest::newRow("reopen during a poll: ends it, then runs")
            << Request::PollTick << Request::Reopen << true << loopEndedThenNext;
        QTest::newRow("reopen during a transfer: after it")
            << Request::Transfer << Request::Reopen << true << afterIt;
    }
    void requestWhileAnotherRuns() {
        QFETCH(Request, runningKind);
        QFETCH(Request, nextKind);
        QFETCH(bool, accepted);
        QFETCH(QStringList, log);
        Log got;
        LinkSession session;
        const bool loops = runningKind == Request::PollTick || runningKind == Request::Plot;
        QVERIFY(
            session.Post(runningKind, loops ? Looping(got, "first") : Straight(got, "first", 300)));
        QTRY_VERIFY(!got.lines().isEmpty());
        QCOMPARE(session.Post(nextKind, Once(got, "next")), accepted);
        if (loops && nextKind != Request::Plot && nextKind != Request::Transfer &&
            nextKind != Request::Reopen) {
            // What does not end the loop leaves it running; a view switch ends it.
            QTRY_COMPARE(got.lines(), log);
            session.EndPlots();
            log << "first ended";
        }
        QTRY_VERIFY(!session.Busy());
        QCOMPARE(got.lines(), log);
    }

    // A view switch ends the running plot and drops the plot starts and poll ticks that
    // wait, never a command; a transfer that runs finishes.
    void viewSwitchDropsOnlyPlots() {
        Log got;
        LinkSession session;
        session.Post(Request::Transfer, Straight(got, "transfer", 200));
        QTRY_VERIFY(!got.lines().isEmpty());
        session.Post(Request::Plot, Looping(got, "plot"));
        session.Post(Request::Command, Once(got, "command"));
        session.EndPlots();
        QVERIFY(testsupport::LinkOf(session).waiter().PlotStop());
        QTRY_VERIFY(!session.Busy());
        QCOMPARE(got.lines(), (QStringList{"transfer start", "transfer done", "command"}));
    }

    // Closing: a running transfer finishes (a half-sent program would leave the board
    // broken), a running plot ends, plots and reopenings that wait are dropped, the shutdown
    // runs last and nothing is taken afterwards.
    void closingLetsATransferFinish() {
        Log got;
        LinkSession session;
        session.Post(Request::Transfer, Straight(got, "transfer", 200));
        QTRY_VERIFY(!got.lines().isEmpty());
        session.Post(Request::Plot, Looping(got, "plot"));
        session.Post(Request::Reopen, Once(got, "reopen"));
        std::atomic<bool> done{false};
        session.Close([&got](devlink::Link&) { got.Add("shutdown"); }, [&done] { done = true; });
        QVERIFY(!session.Post(Request::Command, Once(got, "late")));
        QTRY_VERIFY(done.load());
        QCOMPARE(got.lines(), (QStringList{"transfer start", "transfer done", "shutdown"}));
    }

    // The session goes while a closing still waits behind a transfer: the closing runs all
    // the same before the thread ends.
    void destroyedSessionFinishesItsClosing() {
        Log got;
        {
            LinkSession session;
            session.Post(Request::Transfer, Straight(got, "transfer", 100));
            QTRY_VERIFY(!got.lines().isEmpty());
            session.Close([&got](devlink::Link&) { got.Add("shutdown"); }, {});
        }
        QCOMPARE(got.lines(), (QStringList{"transfer start", "transfer done", "shutdown"}));
    }

    // The monitor's tap: it sees what the board printed while nothing ran (and the queue
    // still holds it for the terminal), and what a purge drops, except the purges of polls
    // and plots, which consume what they drop. Bytes an action reads are never tapped.
    void monitorTapSeesWhatNoReplyTakes_data() {
        QTest::addColumn<Request>("kind");
        QTest::addColumn<bool>("purgeTapped");
        QTest::newRow("call") << Request::Call << true;
        QTest::newRow("housekeeping") << Request::Housekeeping << true;
        QTest::newRow("poll tick") << Request::PollTick << false;
        QTest::newRow("plot") << Request::Plot << false;
    }
    void monitorTapSeesWhatNoReplyTakes() {
        QFETCH(Request, kind);
        QFETCH(bool, purgeTapped);
        PtyPair board;
        QVERIFY(board.ok());
        LinkSession session;
        std::mutex mutex;
        QByteArray tapped;
        testsupport::LinkOf(session).port().monitor().Set([&](QByteArrayView bytes) {
            const std::lock_guard lock(mutex);
            tapped += bytes.toByteArray();
        });
        // A deep copy: a shared buffer's release by this thread would race (as the thread
        // sanitizer sees it) with the link thread's next append.
        const auto seen = [&] {
            const std::lock_guard lock(mutex);
            return QByteArray(tapped.constData(), tapped.size());
        };
        const QByteArray portText = board.portText() + "1000000,N,8,1";
        session.Call([&](devlink::Link& l) { l.port().Open(portText); });
        QVERIFY(testsupport::LinkOf(session).status().PortOpen());

        board.send("idle\n");
        QTRY_COMPARE(seen(), QByteArray("idle\n"));
        // Still there for the terminal, which takes it.
        QCOMPARE(testsupport::LinkOf(session).port().queue().TakeUnread(100), QByteArray("idle\n"));

        std::atomic<bool> done{false};
        std::atomic<int> reply{-1};
        session.Post(kind, [&](devlink::Link& l) {
            board.send("7\n");
            reply = l.reader().ReadNumber();  // the action's own
            board.send("left over");
            const double until = l.clock().Ms() + 5000;
            while (l.status().PendingBytes() < 9 && l.clock().Ms() < until) l.clock().WaitMs(1);
            l.port().Purge();
            done = true;
        });
        QTRY_VERIFY(done.load());
        QTRY_VERIFY(!session.Busy());
        QCOMPARE(reply.load(), 7);
        board.send("\nafter\n");
        const QByteArray purged = purgeTapped ? "left over" : "";
        QTRY_COMPARE(seen(), "idle\n" + purged + "\nafter\n");
        QCOMPARE(testsupport::LinkOf(session).port().queue().TakeUnread(100),
                 QByteArray("\nafter\n"));
    }

    // A plot ended right after its request went out owes that reply to the next one. Once
    // the reply has come (into the queue by the ended read, or while the link idles) the
    // terminal takes it and the next plot asks at once; one still on its way is waited for
    // within its bound and is not taken as the next plot's answer.
    void endedPlotsReplyIsOwedOnlyUntilItCame_data() {
        QTest::addColumn<int>("comes");  // 0: before the end, 1: while idle, 2: late
        QTest::addRow("in the queue at the end") << 0;
        QTest::addRow("while the link idles") << 1;
        QTest::addRow("during the next plot's settling") << 2;
    }
    void endedPlotsReplyIsOwedOnlyUntilItCame() {
        QFETCH(int, comes);
        PtyPair board;
        QVERIFY(board.ok());
        LinkSession session;
        const QByteArray portText = board.portText() + "1000000,N,8,1";
        session.Call([&](devlink::Link& l) { l.port().Open(portText); });
        QVERIFY(testsupport::LinkOf(session).status().PortOpen());
        std::atomic<bool> ended{false};
        session.Post(Request::Plot, [&](devlink::Link& l) {
            if (comes == 0) {
                board.send("90\n");
                const double until = l.clock().Ms() + 5000;
                while (l.status().PendingBytes() < 3 && l.clock().Ms() < until) l.clock().WaitMs(1);
                l.port().Fill();
            }
            // The end comes just as the request has gone out.
            l.waiter().EndAction();
            ended = true;
            l.reader().ReadNumber();
        });
        QTRY_VERIFY(ended.load());
        QTRY_VERIFY(!session.Busy());
        if (comes == 1) board.send("90\n");
        QByteArray shown;  // what the terminal takes
        if (comes < 2)
            QTRY_COMPARE((shown += testsupport::LinkOf(session).port().queue().TakeUnread(100)),
                         "90\n");
        std::atomic<double> settled{-1};
        std::atomic<int> answer{-1};
        session.Post(Request::Plot, [&](devlink::Link& l) {
            const double start = l.clock().Ms();
            if (comes == 2) board.send("90\n");
            l.reader().SettleStaleReplies();
            settled = l.clock().Ms() - start;
            board.send("210\n");
            answer = l.reader().ReadNumber();
        });
        QTRY_VERIFY(answer.load() >= 0);
        QCOMPARE(answer.load(), 210);
        // Far below the reply's 2 s bound, which only a reply still owed would wait out.
        QVERIFY2(settled.load() < 1000, qPrintable(QString::number(settled.load())));
    }
};

QTEST_GUILESS_MAIN(TestSession)
#include "test_session.moc"
