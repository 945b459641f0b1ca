/*
 * Checks how a board name and a scroll bar position become an optional action, and in what order
 * performing that action writes to the port and reports its label. Refused names and positions
 * must give no action, and the computed frequencies are compared as divisor, label and complete
 * action. The last test performs actions over a pseudo-terminal pair and reads back the bytes in
 * order. Each test takes its rows from the function of the same name ending in _data, and one link
 * serves the whole run.
 */
#include <QtTest>

#include "bench/profiles.h"
#include "link/link.h"
#include "link/serialport.h"
#include "tests/link/ptypair.h"

using namespace bench;

namespace {

// Locales are passed explicitly, so the expected decimal signs don't depend on the machine's own
// settings.
const QLocale kComma(QLocale::German, QLocale::Germany);
const QLocale kDot(QLocale::English, QLocale::UnitedStates);

}  // namespace

class TestProfiles : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { link_.clock().Start(); }

    // Names match exactly, by case and to the last blank. Position 1 is accepted for known boards,
    // so the refusal here comes from the name alone.
    void unknownBoards_data() {
        QTest::addColumn<QByteArray>("board");
        QTest::newRow("lower case") << QByteArray("pico");
        QTest::newRow("upper case") << QByteArray("NANO");
        QTest::newRow("trailing blank") << QByteArray("Tiny ");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("other") << QByteArray("Uno");
    }
    void unknownBoards() {
        QFETCH(QByteArray, board);
        QVERIFY(!ProfileFor(board).has_value());
        QVERIFY(!ScrollBar3Action(board, 1).has_value());
        QVERIFY(!ScrollBar4Action(board, 1, kComma).has_value());
    }

    // Both computed boards at every position, with both separators.
    void computedFrequencyLabels_data() {
        // A label is the base in tenths of a kHz over the divisor, rounded rather than cut off:
        // 1875 / 7 = 267.86 gives 268, shown as 26,8 kHz, and 1875 / 2 = 937.5 gives 93,8 kHz.
        QTest::addColumn<int>("pos");
        QTest::addColumn<int>("picoDivisor");
        QTest::addColumn<QString>("pico");
        QTest::addColumn<int>("ch32Divisor");
        QTest::addColumn<QString>("ch32");
        const struct {
            int pd;
            const char* p;
            int cd;
            const char* c;
        } rows[] = {
            {250, "1 kHz", 187, "1 kHz"},     {166, "1,5 kHz", 125, "1,5 kHz"},
            {125, "2 kHz", 93, "2 kHz"},      {100, "2,5 kHz", 75, "2,5 kHz"},
            {50, "5 kHz", 38, "4,9 kHz"},     {25, "10 kHz", 18, "10,4 kHz"},
            {20, "12,5 kHz", 15, "12,5 kHz"}, {10, "25 kHz", 7, "26,8 kHz"},
            {5, "50 kHz", 3, "62,5 kHz"},     {2, "125 kHz", 2, "93,8 kHz"},
            {1, "250 kHz", 1, "187,5 kHz"},
        };
        // The position is the index into rows, so the bound must stay at the last row's index when
        // rows are added or removed.
        for (int pos = 0; pos <= 10; ++pos) {
            const auto& r = rows[pos];
            QTest::addRow("pos %d", pos) << pos << r.pd << QString(r.p) << r.cd << QString(r.c);
        }
    }
    void computedFrequencyLabels() {
        QFETCH(int, pos);
        QFETCH(int, picoDivisor);
        QFETCH(QString, pico);
        QFETCH(int, ch32Divisor);
        QFETCH(QString, ch32);
        QCOMPARE(PicoDivisor(pos), picoDivisor);
        QCOMPARE(Ch32Divisor(pos), ch32Divisor);
        // No expected label has a group separator, so the only comma to replace is the decimal
        // one.
        const QString picoDot = QString(pico).replace(',', '.');
        const QString ch32Dot = QString(ch32).replace(',', '.');
        QCOMPARE(PicoCh32Label(picoDivisor, 2500, kComma), pico);
        QCOMPARE(PicoCh32Label(ch32Divisor, 1875, kComma), ch32);
        QCOMPARE(PicoCh32Label(picoDivisor, 2500, kDot), picoDot);
        QCOMPARE(PicoCh32Label(ch32Divisor, 1875, kDot), ch32Dot);

        const auto p = ScrollBar4Action("Pico", pos, kComma);
        QVERIFY(p.has_value());
        QVERIFY(p->target == devlink::SetTarget::PwmFrequency);
        QCOMPARE(p->value, picoDivisor);
        QCOMPARE(p->label, pico);
        QVERIFY(p->labelFirst);
        const auto c = ScrollBar4Action("CH32", pos, kDot);
        QVERIFY(c.has_value());
        QCOMPARE(c->value, ch32Divisor);
        QCOMPARE(c->label, ch32Dot);
        QVERIFY(c->labelFirst);
    }

    // The input counts tenths: 15 reads 1,5, while 10 drops its zero decimal and reads 1.
    // Thousands stay ungrouped, so 25005 is 2500,5.
    void frequencyText_data() {
        QTest::addColumn<int>("r");
        QTest::addColumn<QString>("comma");
        QTest::addColumn<QString>("dot");
        QTest::newRow("whole") << 10 << "1"
                               << "1";
        QTest::newRow("tenth") << 15 << "1,5"
                               << "1.5";
        QTest::newRow("below one") << 3 << "0,3"
                                   << "0.3";
        QTest::newRow("zero") << 0 << "0"
                              << "0";
        QTest::newRow("no group separator") << 25005 << "2500,5"
                                            << "2500.5";
    }
    void frequencyText() {
        QFETCH(int, r);
        QTEST(FrequencyText(r, kComma), "comma");
        QTEST(FrequencyText(r, kDot), "dot");
    }

    // Pico and CH32 offer no action on bar 3 even at low positions; the other rows lie outside the
    // board's range, such as Pico's 11 after positions 0 to 10.
    void outOfRangeAndDisabledBars_data() {
        QTest::addColumn<QByteArray>("board");
        QTest::addColumn<int>("bar");
        QTest::addColumn<int>("pos");
        QTest::newRow("Pico reference bar") << QByteArray("Pico") << 3 << 0;
        QTest::newRow("CH32 reference bar") << QByteArray("CH32") << 3 << 2;
        QTest::newRow("Nano reference 3") << QByteArray("Nano") << 3 << 3;
        QTest::newRow("Tiny reference 6") << QByteArray("Tiny") << 3 << 6;
        QTest::newRow("Nano frequency 5") << QByteArray("Nano") << 4 << 5;
        QTest::newRow("Tiny frequency 8") << QByteArray("Tiny") << 4 << 8;
        QTest::newRow("Tiny frequency -1") << QByteArray("Tiny") << 4 << -1;
        QTest::newRow("Pico frequency 11") << QByteArray("Pico") << 4 << 11;
    }
    void outOfRangeAndDisabledBars() {
        QFETCH(QByteArray, board);
        QFETCH(int, bar);
        QFETCH(int, pos);
        QVERIFY(!(bar == 3 ? ScrollBar3Action(board, pos) : ScrollBar4Action(board, pos, kDot))
                     .has_value());
    }

    // What the board has received at the moment the label changes, and afterwards: a
    // marker sent when the label changes and another at the end split the board's bytes.
    void performOrder_data() {
        QTest::addColumn<QByteArray>("board");
        QTest::addColumn<int>("bar");
        QTest::addColumn<int>("pos");
        QTest::addColumn<QByteArray>("beforeLabel");
        QTest::addColumn<QByteArray>("afterLabel");
        QTest::addColumn<QString>("label");
        QTest::newRow("Pico: label first")
            << QByteArray("Pico") << 4 << 0 << QByteArray() << QByteArray("V250\r") << "1 kHz";
        QTest::newRow("CH32: label first")
            << QByteArray("CH32") << 4 << 9 << QByteArray() << QByteArray("V2\r") << "93,8 kHz";
        // The value sent need not be the position: position 2 sends 5 here. This label also keeps
        // its dot although the test passes the comma locale.
        QTest::newRow("Tiny: command first")
            << QByteArray("Tiny") << 4 << 2 << QByteArray("V5\r") << QByteArray() << "1.2 kHz";
        QTest::newRow("Nano: command first")
            << QByteArray("Nano") << 4 << 2 << QByteArray("V2\r") << QByteArray() << "490 Hz";
        QTest::newRow("Tiny reference: command first")
            << QByteArray("Tiny") << 3 << 4 << QByteArray("W4\r") << QByteArray() << "4,3 V";
        QTest::newRow("Nano reference: command first")
            << QByteArray("Nano") << 3 << 1 << QByteArray("W1\r") << QByteArray() << "Ext";
    }
    void performOrder() {
        QFETCH(QByteArray, board);
        QFETCH(int, bar);
        QFETCH(int, pos);
        PtyPair pty;
        QVERIFY(pty.ok());
        QCOMPARE(link_.port().Open(pty.portText() + devlink::kLineSettings), 1);
        const auto action =
            bar == 3 ? ScrollBar3Action(board, pos) : ScrollBar4Action(board, pos, kComma);
        // A failed check returns from the test, so the dereference below is never reached with an
        // empty action.
        QVERIFY(action.has_value());
        QFETCH(QByteArray, beforeLabel);
        QFETCH(QByteArray, afterLabel);
        QString label;
        int labels = 0;
        // The callback writes its marker on the same port as the command, so the byte order shows
        // which came first. Counting the calls catches a label reported twice.
        PerformBarAction(link_.port(), *action, [&](const QString& text) {
            ++labels;
            label = text;
            devlink::SendControl(link_.port(), devlink::Control::Stop);
        });
        devlink::SendQuery(link_.port(), devlink::Query::AD2);
        const QByteArray want = beforeLabel + "I" + afterLabel + "G";
        const QByteArray got = pty.receiveCount(want.size());
        // Done before the comparisons, because a failing one returns at once and would skip it.
        link_.port().Open("");
        QCOMPARE(labels, 1);
        QTEST(label, "label");
        QCOMPARE(got, want);
    }

  private:
    // Outlives the pseudo-terminal pair, which is local to performOrder.
    devlink::Link link_;
};

QTEST_GUILESS_MAIN(TestProfiles)
#include "test_profiles.moc"
