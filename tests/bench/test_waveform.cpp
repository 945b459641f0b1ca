/*
 * Checks the sine, rectangle and triangle tables and how a table is sent to the board. The table
 * tests compare computed bytes with fixed ones. The sending test opens a link to a scripted board,
 * sends the sine and compares the bytes received and their arrival times. Link and board use one
 * clock, started once before the first test, so the times on both sides can be compared.
 */
#include <QtTest>

#include "bench/waveform.h"
#include "link/link.h"
#include "link/serialport.h"
#include "tests/bench/scriptedboard.h"

using namespace bench;

Q_DECLARE_METATYPE(bench::Table)

class TestWaveform : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { link_.clock().Start(); }

    void tables_data() {
        QTest::addColumn<Table>("table");
        QTest::addColumn<QList<int>>("indices");
        QTest::addColumn<QList<int>>("values");
        // The values fit 127 + 127 * sin(2 * pi * i / 256), rounded to nearest: index 5 gives
        // 142.55, so 143. The peak is therefore 254, not 255.
        QTest::newRow("sine") << SineTable()
                              << QList<int>{0,  1,   2,   3,   4,   5,   6,   7,   60,  61,  64, 67,
                                            68, 128, 188, 189, 192, 195, 196, 252, 253, 254, 255}
                              << QList<int>{127, 130, 133, 136, 139, 143, 146, 149,
                                            253, 254, 254, 254, 253, 127, 1,   0,
                                            0,   0,   1,   115, 118, 121, 124};
        QTest::newRow("rect") << RectTable() << QList<int>{0, 127, 128, 255}
                              << QList<int>{0, 0, 255, 255};
        // Even values climb to 254 at index 127, then odd ones descend from 255 to 1, so no value
        // repeats.
        QTest::newRow("tri") << TriTable() << QList<int>{0, 1, 126, 127, 128, 129, 254, 255}
                             << QList<int>{0, 2, 252, 254, 255, 253, 3, 1};
    }
    void tables() {
        QFETCH(Table, table);
        QFETCH(QList<int>, indices);
        QFETCH(QList<int>, values);
        for (qsizetype i = 0; i < indices.size(); ++i)
            QCOMPARE(int(table[size_t(indices[i])]), values[i]);
    }

    // The sine's flat top and bottom, and its extremes.
    void sinePlateaus() {
        const Table sine = SineTable();
        for (int i = 0; i < 256; ++i) {
            if (i >= 61 && i <= 67) QCOMPARE(int(sine[size_t(i)]), 254);
            if (i >= 189 && i <= 195) QCOMPARE(int(sine[size_t(i)]), 0);
        }
        QCOMPARE(*std::max_element(sine.begin(), sine.end()), quint8(254));
        QCOMPARE(*std::min_element(sine.begin(), sine.end()), quint8(0));
    }

    // The bytes on the line and the pause after every value, seen by the board.
    void sendTable() {
        ScriptedBoard board(link_.clock());
        QVERIFY(board.ok());
        QCOMPARE(link_.port().Open(board.portText() + devlink::kLineSettings), 1);
        const Table sine = SineTable();
        // One "Q" opens the table, then each value follows as decimal digits and a CR: Q127, CR,
        // 130, CR and so on.
        QByteArray expected = "Q";
        for (quint8 v : sine) expected += QByteArray::number(v) + "\r";

        const double t0 = link_.clock().Ms();
        SendTable(link_, sine);
        const double took = link_.clock().Ms() - t0;
        // Polled, because the board may read the last bytes after SendTable has returned.
        QTRY_COMPARE(board.receivedBytes(), expected);
        link_.port().Open("");

        // Arrival of the first digit of each value.
        const auto bytes = board.received();
        QList<double> valueStarts;
        // A value starts at the byte after "Q" or a CR. Two CRs in a row add no start, so an empty
        // value would leave the count short of 256.
        for (qsizetype i = 1; i < bytes.size(); ++i)
            if (bytes[i - 1].value == 'Q' || bytes[i - 1].value == '\r')
                if (bytes[i].value != '\r') valueStarts.append(bytes[i].atMs);
        QCOMPARE(valueStarts.size(), 256);
        // 255 pauses of at least 1 ms lie between the first value and the last; the
        // sender blocks for all 256.
        const double span = valueStarts.last() - valueStarts.first();
        // 5 ms of slack: a late stamp on the first value shortens the span. `took` is measured at
        // the sender and needs none.
        QVERIFY2(span >= 250, qPrintable(QString::number(span)));
        QVERIFY2(took >= 256 && took < 5000, qPrintable(QString::number(took)));
    }

  private:
    devlink::Link link_;
};

QTEST_GUILESS_MAIN(TestWaveform)
#include "test_waveform.moc"
