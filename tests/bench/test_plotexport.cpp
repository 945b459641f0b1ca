#include <QLocale>
#include <QRegularExpression>
#include <QTimer>

#include <QtTest>
#include <chrono>
#include <thread>

#include "bench/plot.h"
#include "bench/plotexport.h"
#include "bench/plotsurface.h"
#include "bench/scales.h"
#include "link/link.h"
#include "link/serialport.h"
#include "tests/bench/scriptedboard.h"
#include "tests/support/plotdriver.h"

using namespace bench;
using testsupport::PlotDriver;
using testsupport::PlotHooks;

Q_DECLARE_METATYPE(bench::PlotMode)

namespace {

// Answers of the scripted board to the polled modes' requests.
int Answer(char letter) {
    switch (letter) {
        case 'E':
            return 10;
        case 'F':
            return 20;
        case 'G':
            return 30;
        case 'H':
            return 165;
        default:
            return 0;
    }
}

}  // namespace

// The CSV of a pass, for every mode, from a board on a pseudo-terminal: the header names
// the mode's channels, one row per sample with its index, its time since the pass began and
// the values received, written the same whatever the locale.
class TestPlotExport : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        link_.clock().Start();
        // A comma locale: the file must still use dots.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    void init() {
        board_ = std::make_unique<ScriptedBoard>(link_.clock());
        QVERIFY(board_->ok());
        link_.Choose({board_->portText(), "Nano"});
        QVERIFY(link_.ReopenPort());
    }
    void cleanup() {
        link_.port().Close();
        board_.reset();
    }

    void csvOfEveryMode_data() {
        QTest::addColumn<PlotMode>("mode");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<int>("rows");
        // Streamed modes get 0, 1, 2, ... and take valuesPerRow of them per row; polled
        // modes get the answers above.
        QTest::addColumn<int>("valuesPerRow");
        QTest::addColumn<QByteArray>("letters");  // a polled mode's requests per sample
        QTest::newRow("Plotter") << PlotMode::Plotter << QByteArray("index,time_ms,value") << 256
                                 << 1 << QByteArray("");
        QTest::newRow("Plotter2") << PlotMode::Plotter2 << QByteArray("index,time_ms,value1,value2")
                                  << 250 << 2 << QByteArray("");
        QTest::newRow("XY") << PlotMode::XY << QByteArray("index,time_ms,x,y") << 513 << 2
                            << QByteArray("");
        QTest::newRow("Bit 0...7")
            << PlotMode::Bits << QByteArray("index,time_ms,bits") << 250 << 1 << QByteArray("");
        QTest::newRow("AD0") << PlotMode::AD0 << QByteArray("index,time_ms,AD0") << 500 << 1
                             << QByteArray("E");
        QTest::newRow("AD1") << PlotMode::AD1 << QByteArray("index,time_ms,AD1") << 500 << 1
                             << QByteArray("F");
        QTest::newRow("AD0/1") << PlotMode::AD01 << QByteArray("index,time_ms,AD0,AD1") << 500 << 2
                               << QByteArray("EF");
        QTest::newRow("AD0/1/2") << PlotMode::AD012 << QByteArray("index,time_ms,AD0,AD1,AD2")
                                 << 500 << 3 << QByteArray("EFG");
        QTest::newRow("Port 0...7")
            << PlotMode::Port << QByteArray("index,time_ms,Pin") << 501 << 1 << QByteArray("H");
    }
    void csvOfEveryMode() {
        QFETCH(PlotMode, mode);
        QFETCH(QByteArray, header);
        QFETCH(int, rows);
        QFETCH(int, valuesPerRow);
        QFETCH(QByteArray, letters);
        const bool polled = IsPolled(mode);
        QCOMPARE(polled, !letters.isEmpty());
        // Polled: 2 ms per sample, so the requested times are k * 2 ms from the pass's start.
        const double intervalMs = 2.0;
        const double periodMs = 0.5;
        if (polled) {
            board_->setReply([](char c) { return QByteArray::number(Answer(c)) + "\n"; });
        } else {
            const int count = rows * valuesPerRow;
            board_->stream([count](int k) { return k < count ? k % 256 : -1; }, periodMs, 30);
        }
        QVERIFY(Run(mode, "0,1"));

        const QList<QByteArray> lines = CsvText(driver_.record()).split('\n');
        QCOMPARE(lines.size(), rows + 2);  // header, rows, and nothing after the last CR LF
        QCOMPARE(lines.last(), QByteArray());
        QCOMPARE(lines.first(), header + "\r");
        static const QRegularExpression time(QStringLiteral("^\\d+\\.\\d{3}$"));
        double previous = -1;
        double first = 0;
        for (int i = 0; i < rows; ++i) {
            QVERIFY(lines[i + 1].endsWith('\r'));
            const QList<QByteArray> f = lines[i + 1].chopped(1).split(',');
            QCOMPARE(f.size(), 2 + valuesPerRow);
            QCOMPARE(f[0].toInt(), i);
            QVERIFY2(time.match(QString::fromLatin1(f[1])).hasMatch(), f[1].constData());
            const double ms = f[1].toDouble();
            QVERIFY(ms >= previous);
            if (i == 0) first = ms;
            previous = ms;
            for (int c = 0; c < valuesPerRow; ++c) {
                const int expected = polled ? Answer(letters[c]) : (i * valuesPerRow + c) % 256;
                QCOMPARE(f[2 + c].toInt(), expected);
            }
            // A polled sample is requested no earlier than its slot.
            if (polled && i > 0) QVERIFY2(ms >= i * intervalMs - 0.01, f[1].constData());
        }
        // Streamed values are stamped when they came: the stream took its time.
        if (!polled)
            QVERIFY(previous - first >= (rows * valuesPerRow - valuesPerRow) * periodMs * 0.9);
    }

    // A pass that has begun and holds no sample (a silent board, the plot stopped) gives the
    // header alone; forgetting the pass leaves nothing to export.
    void emptyPassAndNoPass() {
        std::thread stopper([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            link_.waiter().RequestStop();
        });
        QVERIFY(Run(PlotMode::Plotter2, "0,2"));
        stopper.join();
        QCOMPARE(CsvText(driver_.record()), QByteArray("index,time_ms,value1,value2\r\n"));
        driver_.Forget();
        QVERIFY(!driver_.record().mode());
        QCOMPARE(CsvText(driver_.record()), QByteArray());
    }

    // Times with three decimals: an exact half rounds up, as saved files always had it.
    void csvTimesRoundHalvesUp() {
        bench::PlotRecord r;
        r.Begin(PlotMode::AD0, 0);
        r.Add(0.0625, 1);
        r.Add(2.3125, 2);
        r.Add(0.0004, 3);
        QCOMPARE(CsvText(r), QByteArray("index,time_ms,AD0\r\n0,0.063,1\r\n1,2.313,2\r\n"
                                        "2,0.000,3\r\n"));
    }

    // The picture is the frame and what lies inside it, pixel for pixel.
    void pictureIsThePlotArea() {
        PlotSurface s;
        Raster(s);
        s.setPen(Qt::red, 1);
        s.Line(9, 9, 712, 294);
        const QImage picture = PlotAreaPicture(s);
        QCOMPARE(picture.size(), QSize(706, 288));
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                QCOMPARE(picture.pixel(x, y), s.pixel(x + 8, y + 8));
        QImage back;
        QVERIFY(back.loadFromData(PngBytes(picture), "PNG"));
        QCOMPARE(back.convertToFormat(QImage::Format_RGB32),
                 picture.convertToFormat(QImage::Format_RGB32));
    }

  private:
    bool Run(PlotMode mode, const QString& meas) {
        PlotHooks hooks;
        hooks.repeatText = [] { return QStringLiteral("0"); };
        hooks.measText = [meas] { return meas; };
        driver_.Run(mode, surface_, hooks);
        return true;
    }

    devlink::Link link_;
    PlotDriver driver_{link_};
    PlotSurface surface_;
    std::unique_ptr<ScriptedBoard> board_;
};

QTEST_MAIN(TestPlotExport)
#include "test_plotexport.moc"
