// The receive queue with a taker of its unread bytes (the window's terminal): what it hands
// out stays unread until taken (counted, dropped by purges, read first by an action), every
// drop is told in order, and a word about bytes dropped meanwhile counts nothing.
#include <QtTest>

#include "link/protocol.h"
#include "link/receivequeue.h"

using devlink::ReceiveQueue;

namespace {

// One step on the queue: "+text" appends, "took n" is the taker's word (it took the handed
// bytes before the n-th), "clear", "own"
// and "free" an action's start and end, "read" takes a byte as an action's reader does.
void Step(ReceiveQueue& q, const QString& step) {
    const QStringList w = step.split(QLatin1Char(' '));
    if (step.startsWith(QLatin1Char('+'))) {
        const QByteArray bytes = step.mid(1).toLatin1();
        q.Append(bytes.constData(), bytes.size());
    } else if (w[0] == QLatin1String("took")) {
        q.Took(w[1].toULongLong());
    } else if (w[0] == QLatin1String("clear")) {
        q.Clear();
    } else if (w[0] == QLatin1String("own")) {
        q.SetActionOwns(true);
    } else if (w[0] == QLatin1String("free")) {
        q.SetActionOwns(false);
    } else if (w[0] == QLatin1String("read")) {
        QVERIFY(q.TakeByte());
    } else {
        QFAIL(qPrintable(step));
    }
}

}  // namespace

class TestReceiveQueue : public QObject {
    Q_OBJECT
  private slots:
    void handOut_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<int>>("pending");  // PendingBytes after each step
        QTest::addColumn<QStringList>("told");    // what the taker was told, in order
        QTest::newRow("unread until taken") << QStringList{"+hello", "took 3", "took 5"}
                                            << QList<int>{5, 2, 0} << QStringList{"hello"};
        QTest::newRow("a purge drops them and says so")
            << QStringList{"+abc", "took 1", "clear", "+de"} << QList<int>{3, 2, 0, 2}
            << QStringList{"abc", "dropped 3", "de"};
        QTest::newRow("a word about dropped bytes counts nothing")
            << QStringList{"+abc", "clear", "+de", "took 3", "took 4"} << QList<int>{3, 0, 2, 2, 1}
            << QStringList{"abc", "dropped 3", "de"};
        QTest::newRow("nothing handed: a purge has nothing to say")
            << QStringList{"+ab", "took 2", "clear", "+c"} << QList<int>{2, 0, 0, 1}
            << QStringList{"ab", "c"};
        QTest::newRow("an action's leftovers at its end")
            << QStringList{"own", "+xyz", "read", "free", "+w"} << QList<int>{0, 3, 2, 2, 3}
            << QStringList{"yz", "w"};
        QTest::newRow("an action's purge drops the handed ones too")
            << QStringList{"+ab", "own", "+cd", "clear", "free"} << QList<int>{2, 2, 4, 0, 0}
            << QStringList{"ab", "dropped 2"};
        QTest::newRow("an action reads the handed ones first")
            << QStringList{"+ab", "own", "+c", "read", "took 1", "free"}
            << QList<int>{2, 2, 3, 2, 2, 2} << QStringList{"ab", "dropped 2", "bc"};
    }
    void handOut() {
        QFETCH(QStringList, steps);
        QFETCH(QList<int>, pending);
        ReceiveQueue q;
        QStringList told;
        q.SetHandOut(
            {[&told](QByteArrayView bytes) { told << QString::fromLatin1(bytes.toByteArray()); },
             [&told](quint64 upTo) { told << QStringLiteral("dropped %1").arg(upTo); }});
        for (qsizetype k = 0; k < steps.size(); ++k) {
            Step(q, steps[k]);
            QCOMPARE(int(q.PendingBytes()), pending[k]);
        }
        QTEST(told, "told");
    }

    // The receive limit counts the bytes handed out and not taken, as it counted them in the
    // queue; what the taker took makes room again.
    void limitCountsHandedBytes() {
        ReceiveQueue q;
        qsizetype handed = 0;
        q.SetHandOut({[&handed](QByteArrayView bytes) { handed += bytes.size(); }, {}});
        const QByteArray full(devlink::kUnreadLimit - 2, 'a');
        q.Append(full.constData(), full.size());
        q.Append("bcdef", 5);
        QCOMPARE(handed, full.size() + 2);
        QCOMPARE(qsizetype(q.PendingBytes()), full.size() + 2);
        q.Took(10);
        q.Append("ghijk", 5);
        QCOMPARE(handed, full.size() + 7);
    }

    // A purge between lines looks at the last unread byte: one handed out and not taken is
    // still unread.
    void lastByteSeesHandedBytes() {
        ReceiveQueue q;
        q.SetHandOut({[](QByteArrayView) {}, {}});
        q.Append("ab", 2);
        QCOMPARE(q.LastByte(), std::optional<char>('b'));
        q.Took(2);
        QCOMPARE(q.LastByte(), std::nullopt);
    }
};

QTEST_MAIN(TestReceiveQueue)
#include "test_receivequeue.moc"
