#include <QtTest>

#include <memory>

#include "bench/measure.h"
#include "bench/modefacts.h"
#include "bench/plot.h"
#include "bench/plotsurface.h"
#include "link/link.h"
#include "link/serialport.h"
#include "tests/bench/scriptedboard.h"
#include "tests/support/plotdriver.h"

using namespace bench;
using testsupport::PlotDriver;
using testsupport::PlotHooks;

Q_DECLARE_METATYPE(bench::PlotMode)

// The table of mode facts against the drawing: where the readout says a sample lies (its
// time step, the samples a pass draws, the layout, each trace's colour), a full pass of the
// mode has drawn it, so a pointer there names the sample under it.
class TestModeGeometry : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { link_.clock().Start(); }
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

    void samplesLieOnTheirTraces_data() {
        QTest::addColumn<PlotMode>("mode");
        for (const ModeFacts& f : AllModeFacts()) QTest::newRow(f.caption) << f.mode;
    }
    void samplesLieOnTheirTraces() {
        QFETCH(PlotMode, mode);
        const ModeFacts& facts = FactsOf(mode);
        // Values that change from sample to sample, each trace in a band of its own so that
        // no trace covers another.
        if (facts.polled) {
            auto asked = std::make_shared<int>(0);
            board_->setReply([asked](char c) {
                const int n = (*asked)++;
                const int v = c == 'E'   ? 10 + (n * 13) % 70
                              : c == 'F' ? 100 + (n * 17) % 70
                              : c == 'G' ? 190 + (n * 7) % 60
                                         : (n * 37) % 256;
                return QByteArray::number(v) + "\n";
            });
        } else {
            const int values = (facts.layout == PlotLayout::Time && facts.values == 2) ? 2 : 1;
            const int count = 1100;
            board_->stream(
                [count, values, mode](int k) {
                    if (k >= count) return -1;
                    if (mode == PlotMode::XY) return (k % 2 ? k * 11 : k * 37) % 256;
                    if (values == 2) return k % 2 ? 150 + (k * 7) % 100 : 10 + (k * 13) % 80;
                    return (k * 37) % 256;
                },
                0.2, 30);
        }
        PlotHooks hooks;
        hooks.repeatText = [] { return QStringLiteral("0"); };
        hooks.measText = [] { return QStringLiteral("0"); };
        driver_.Run(mode, surface_, hooks);

        const PlotRecord& record = driver_.record();
        const int n = static_cast<int>(record.samples().size());
        QVERIFY(n >= facts.shownSamples);
        for (int i = 0; i < facts.shownSamples; ++i) {
            const std::vector<QPoint> points = SamplePoints(record, i);
            for (size_t p = 0; p < points.size(); ++p) {
                const size_t trace = facts.layout == PlotLayout::Time ? p : 0;
                const QRgb colour = facts.traces[trace].colour;
                QVERIFY2(Near(points[p], colour),
                         qPrintable(QStringLiteral("sample %1, point %2 at %3,%4")
                                        .arg(i)
                                        .arg(p)
                                        .arg(points[p].x())
                                        .arg(points[p].y())));
            }
            if (facts.layout != PlotLayout::Pairs)
                QCOMPARE(SampleAt(record, QPoint(SampleX(mode, i), 100)), i);
            else
                QCOMPARE(record.samples()[static_cast<size_t>(SampleAt(record, points[0]))].values,
                         record.samples()[static_cast<size_t>(i)].values);
        }
    }

  private:
    // The trace's colour on the point or a pixel next to it: a line leaves out its end
    // point, and a wide pen stamps around it.
    bool Near(QPoint p, QRgb colour) const {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if ((surface_.pixel(p.x() + dx, p.y() + dy) | 0xff000000) == (colour | 0xff000000))
                    return true;
        return false;
    }

    devlink::Link link_;
    PlotDriver driver_{link_};
    PlotSurface surface_;
    std::unique_ptr<ScriptedBoard> board_;
};

QTEST_MAIN(TestModeGeometry)
#include "test_modegeometry.moc"
