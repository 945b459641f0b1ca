// The window's terminal on handed-over bytes: four a tick, the link told up to which byte it
// took them, and the link's drops taking the not yet shown ones from the front.
#include <QtTest>

#include "editor/terminal.h"

using editor::Terminal;

namespace {

// Time stands still here unless the test moves `ms`, so no result depends on how fast the machine
// is.
struct FakePort final : Terminal::Port {
    double ClockMs() const override { return ms; }
    void Took(quint64 upTo) override { took << upTo; }
    void Purge() override {}
    void Send(const QByteArray&) override {}
    double ms = 0;
    QList<quint64> took;
};

}  // namespace

class TestTerminal : public QObject {
    Q_OBJECT
  private slots:
    void handedBytes_data() {
        QTest::addColumn<QStringList>("steps");  // "+bytes", "drop n", "tick"
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QList<quint64>>("took");
        // The first tick takes bytes 1 to 4 and the second takes 5 and 6. The third finds nothing
        // and reports nothing, hence two entries.
        QTest::newRow("four a tick")
            << QStringList{"+abcdef", "tick", "tick", "tick"} << "abcdef" << QList<quint64>{4, 6};
        // The number is a position in the whole stream, not a count: with four shown, "drop 5"
        // removes only "e", and "f" is still byte 6.
        QTest::newRow("a drop takes the unshown front")
            << QStringList{"+abcdef", "tick", "drop 5", "tick"} << "abcdf" << QList<quint64>{4, 6};
        QTest::newRow("a drop of bytes already shown changes nothing")
            << QStringList{"+abcdef", "tick", "drop 3", "tick"} << "abcdef" << QList<quint64>{4, 6};
        // Dropped bytes keep their place in the numbering, so "gh" are bytes 7 and 8 and the port
        // is told 8, not 2.
        QTest::newRow("everything dropped, then more")
            << QStringList{"+abcdef", "drop 6", "+gh", "tick"} << "gh" << QList<quint64>{8};
    }
    void handedBytes() {
        QFETCH(QStringList, steps);
        FakePort port;
        Terminal terminal(port);
        // With no interval between redraws, each tick shows what it took, so no text is still held
        // back when the steps end.
        terminal.setShowIntervalMs(0);
        QString text;
        const Terminal::View view{[&text] { return text; }, [&text](const QString& s) { text = s; },
                                  [] {}};
        for (const QString& step : steps) {
            port.ms += 10;
            if (step.startsWith(QLatin1Char('+')))
                terminal.Received(step.mid(1).toLatin1());
            else if (step.startsWith(QLatin1String("drop ")))
                terminal.Dropped(step.mid(5).toULongLong());
            else
                terminal.Tick(view);
        }
        QTEST(text, "shown");
        QTEST(port.took, "took");
    }
};

QTEST_MAIN(TestTerminal)
#include "test_terminal.moc"
