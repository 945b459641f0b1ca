#include <QtTest>

#include <atomic>
#include <thread>

#include "link/link.h"

using namespace devlink;

// The one way an action ends, and the plot's stop that rides on it.
class TestWaiter : public QObject {
    Q_OBJECT
  private slots:
    // Steps: B begins an action, E ends it, S asks the stop and ends it (a view switch),
    // + asks the stop alone, - clears it (a plot starting).
    void endingAndStop_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("ended");
        QTest::addColumn<bool>("stop");
        QTest::newRow("at start") << "" << false << false;
        QTest::newRow("begun") << "B" << false << false;
        QTest::newRow("ended") << "BE" << true << false;
        QTest::newRow("ended, then the next begins") << "BEB" << false << false;
        QTest::newRow("view switch") << "BS" << true << true;
        QTest::newRow("the stop outlives the action") << "BSB" << false << true;
        QTest::newRow("a plot clears the stop, still ended") << "BS-" << true << false;
        QTest::newRow("an ending keeps the stop") << "B+E" << true << true;
        QTest::newRow("a stop alone ends nothing") << "B+" << false << true;
        QTest::newRow("a stop while idle, then an action") << "SB" << false << true;
        QTest::newRow("an end before the action begins") << "EB" << false << false;
    }
    void endingAndStop() {
        QFETCH(QString, steps);
        Link link;
        Waiter& w = link.waiter();
        for (const QChar c : steps) {
            switch (c.toLatin1()) {
                case 'B':
                    w.BeginAction();
                    break;
                case 'E':
                    w.EndAction();
                    break;
                case 'S':
                    w.RequestStop();
                    break;
                case '+':
                    w.SetPlotStop(true);
                    break;
                case '-':
                    w.SetPlotStop(false);
                    break;
            }
        }
        QTEST(w.Ended(), "ended");
        QTEST(w.PlotStop(), "stop");
        if (w.Ended()) QVERIFY_THROWS_EXCEPTION(WaitEnded, w.WaitUntil(link.clock().Ms() + 60000));
    }

    // A stop asked from another thread during a wait is seen with its ending: the wait
    // throws, and the stop is already there when it does.
    void stopWakesTheWait() {
        Link link;
        link.waiter().BeginAction();
        // As the window would, a moment later.
        std::thread other([&link] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            link.waiter().RequestStop();
        });
        bool stopSeen = false;
        try {
            link.waiter().WaitUntil(link.clock().Ms() + 60000);
        } catch (const WaitEnded&) {
            stopSeen = link.waiter().PlotStop();
        }
        other.join();
        QVERIFY(stopSeen);
    }

    // An ending from another thread while a request goes out returns only once it is out,
    // and after it has returned no request of the action goes out. Each ender is tried, and
    // the sending thread ending its own action (its write failing) does not wait for itself.
    void endingWaitsOutASend_data() {
        QTest::addColumn<bool>("stop");
        QTest::newRow("end") << false;
        QTest::newRow("view switch") << true;
    }
    void endingWaitsOutASend() {
        QFETCH(bool, stop);
        Link link;
        Waiter& w = link.waiter();
        w.BeginAction();
        std::atomic<bool> inSend{false};
        std::atomic<bool> sent{false};
        std::thread sender([&] {
            w.SendUnlessEnded([&] {
                inSend = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                sent = true;
            });
        });
        while (!inSend) std::this_thread::yield();
        if (stop)
            w.RequestStop();
        else
            w.EndAction();
        const bool outWhenReturned = sent;
        sender.join();
        QVERIFY(outWhenReturned);
        bool later = false;
        QVERIFY_THROWS_EXCEPTION(WaitEnded, w.SendUnlessEnded([&] { later = true; }));
        QVERIFY(!later);

        // Waiting for itself would cost the whole bound each time: 40 rounds would take at
        // least 200 ms, where not waiting takes microseconds.
        constexpr int kRounds = 40;
        QElapsedTimer own;
        own.start();
        for (int i = 0; i < kRounds; ++i) {
            w.BeginAction();
            w.SendUnlessEnded([&] { w.EndAction(); });
            QVERIFY(w.Ended());
        }
        QVERIFY2(own.elapsed() < kRounds * Waiter::kSendWaitMs / 2, "the sender waited for itself");
    }
};

QTEST_GUILESS_MAIN(TestWaiter)
#include "test_waiter.moc"
