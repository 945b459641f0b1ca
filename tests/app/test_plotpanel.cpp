#include <QLabel>
#include <QtTest>

#include <functional>
#include <memory>

#include "app/plotpanel.h"
#include "bench/measure.h"
#include "bench/modefacts.h"
#include "bench/plot.h"
#include "bench/plotexport.h"
#include "bench/plotsurface.h"
#include "bench/scales.h"

using bench::PlotMode;
using bench::PlotRecord;

Q_DECLARE_METATYPE(bench::PlotMode)

namespace {

// A pass as a plot leaves it: sample i at about 4 ms * i (a little late now and then),
// values that differ from sample to sample and between the traces.
PlotRecord Pass(PlotMode mode, int samples) {
    PlotRecord r;
    r.Begin(mode, 0);
    for (int i = 0; i < samples; ++i)
        r.Add(4.0 * i + 0.25 * (i % 3), (i * 3) % 200 + 20, 240 - (i * 5) % 200, (i * 7) % 256);
    return r;
}

// The point a user would put the pointer on for sample i.
QPoint PointerOn(const PlotRecord& r, int i) {
    if (*r.mode() == PlotMode::XY) return bench::SamplePoints(r, i).front() + QPoint(1, -1);
    return {bench::SampleX(*r.mode(), i), 150};
}

}  // namespace

// The plot panel alone: what it shows over the plot picture while the user measures, and
// that it shows the picture alone, pixel for pixel, when the user is not measuring.
class TestPlotPanel : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        surface_ = std::make_unique<bench::PlotSurface>();
        bench::Raster(*surface_);
        surface_->setPen(Qt::black, 2);
        surface_->Line(9, 200, 711, 100);  // something drawn, as a pass leaves it
        panel_ = std::make_unique<app::PlotPanel>(surface_.get(), nullptr);
        panel_->resize(bench::PlotSurface::kWidth, bench::PlotSurface::kHeight);
        // As in the window: a mark of the frame that takes no clicks, and a help picture.
        auto* shape = new QWidget(panel_.get());
        shape->setGeometry(bench::kPlotArea);
        shape->setAttribute(Qt::WA_TransparentForMouseEvents);
        help_ = new QLabel(panel_.get());
        help_->setGeometry(19, 13, 690, 275);
        help_->setAutoFillBackground(true);
        help_->hide();
        reference_ = QStringLiteral("3,3 V");
        panel_->SetReferenceSource([this] { return reference_; });
        Away();
        panel_->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel_.get()));
        clean_ = Grab();
        record_ = Pass(PlotMode::AD01, 500);
        panel_->SetRecord(&record_);
        QCOMPARE(Grab(), clean_);
    }
    void cleanup() {
        panel_.reset();
        surface_.reset();
    }

    // The readout names the sample under the pointer, with volts only where the reference
    // is a voltage; the box sits in the corner away from the pointer, a marker at the
    // sample, and the plot image itself is untouched.
    void readout_data() {
        QTest::addColumn<PlotMode>("mode");
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("reference");
        QTest::newRow("AD0/1, left top") << PlotMode::AD01 << 500 << 40 << "3,3 V";
        QTest::newRow("AD0/1, right") << PlotMode::AD01 << 500 << 470 << "3,3 V";
        QTest::newRow("AD0/1/2 at VDD") << PlotMode::AD012 << 500 << 250 << "VDD";
        QTest::newRow("Plotter") << PlotMode::Plotter << 256 << 100 << "5 V";
        QTest::newRow("XY") << PlotMode::XY << 513 << 17 << "5 V";
        QTest::newRow("Port 0...7") << PlotMode::Port << 501 << 500 << "3,3 V";
        QTest::newRow("AD1, running") << PlotMode::AD1 << 30 << 29 << "1,1 V";
    }
    void readout() {
        QFETCH(PlotMode, mode);
        QFETCH(int, samples);
        QFETCH(int, index);
        QFETCH(QString, reference);
        reference_ = reference;
        record_ = Pass(mode, samples);
        panel_->SetRecord(&record_);
        const QImage picture = surface_->image();
        const QPoint at = PointerOn(record_, index);
        QTest::mouseMove(panel_.get(), at);
        const QString text = panel_->accessibleDescription();
        QVERIFY(text.startsWith(QStringLiteral("sample %1\n").arg(index)));
        QCOMPARE(text, bench::ReadoutText(record_, index, bench::ReferenceVolts(reference)));
        const bool adc = bench::FactsOf(mode).traces[0].analogue;
        QCOMPARE(text.contains(QStringLiteral(" V)")),
                 adc && bench::ReferenceVolts(reference).has_value());
        QVERIFY(panel_->measuring());

        // Where the shown panel differs from the picture: the marker at the sample, the box
        // in the other half both ways.
        const QImage shown = Grab();
        const QPoint sample = mode == PlotMode::XY ? bench::SamplePoints(record_, index).front()
                                                   : QPoint(bench::SampleX(mode, index), -1);
        QCOMPARE(shown.pixel(sample.x(), 150) & 0xffffff, 0x0000ffu);
        const QPoint middle = bench::kPlotArea.center();
        QRect box;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                if (shown.pixel(x, y) == clean(x, y)) continue;
                QVERIFY2(bench::kPlotArea.adjusted(1, 1, -1, -1).contains(x, y),
                         qPrintable(QStringLiteral("%1,%2 outside the frame").arg(x).arg(y)));
                const bool marker = std::abs(x - sample.x()) <= 4 ||
                                    std::abs(y - sample.y()) <= 4 ||
                                    (mode != PlotMode::XY && x == sample.x());
                if (!marker) box |= QRect(x, y, 1, 1);
            }
        }
        QVERIFY(!box.isEmpty());
        QCOMPARE(box.center().x() < middle.x(), at.x() >= middle.x());
        QCOMPARE(box.center().y() < middle.y(), at.y() >= middle.y());
        QCOMPARE(surface_->image(), picture);  // nothing drawn into the picture
    }

    // Not measuring is the picture alone: after the pointer leaves the area or the panel,
    // after the cursors are cleared, after the statistics and the legend are hidden.
    void pixelIdenticalWhenNotMeasuring() {
        const QPoint on = PointerOn(record_, 100);
        QTest::mouseMove(panel_.get(), on);
        QVERIFY(Grab() != clean_);
        QTest::mouseMove(panel_.get(), QPoint(300, 400));  // below the plot area
        QCOMPARE(panel_->accessibleDescription(), QString());
        QVERIFY(!panel_->measuring());
        QCOMPARE(Grab(), clean_);

        QTest::mouseMove(panel_.get(), on);
        QVERIFY(Grab() != clean_);
        Away();  // out of the window
        QCOMPARE(panel_->accessibleDescription(), QString());
        QCOMPARE(Grab(), clean_);

        QTest::mouseClick(panel_.get(), Qt::LeftButton, {}, PointerOn(record_, 10));
        QTest::mouseClick(panel_.get(), Qt::LeftButton, {}, PointerOn(record_, 90));
        Away();
        QVERIFY(Grab() != clean_);
        QTest::keyClick(panel_.get(), Qt::Key_Escape);
        QCOMPARE(panel_->cursor(1), -1);
        QCOMPARE(Grab(), clean_);

        panel_->ShowStatistics(true);
        panel_->ShowLegend(true);
        QVERIFY(Grab() != clean_);
        panel_->ShowStatistics(false);
        panel_->ShowLegend(false);
        QCOMPARE(Grab(), clean_);
    }

    // What the window system shows, painted piece by piece as the overlay moves: the
    // pointer sweeps the area (the box jumps between corners), cursors are dragged, the
    // record grows; when the user stops measuring no pixel is left behind.
    void screenIdenticalAfterMeasuring() {
        const QImage screen = Screen();
        QCOMPARE(screen, clean_);
        record_ = Pass(PlotMode::AD012, 200);  // a pass still running
        panel_->RecordChanged();
        panel_->ShowLegend(true);
        for (int y = 12; y < 296; y += 47) {
            for (int i = 0; i < 200; i += 13) {
                QTest::mouseMove(panel_.get(), QPoint(bench::SampleX(PlotMode::AD012, i), y));
                QCoreApplication::processEvents();
            }
        }
        QTest::mousePress(panel_.get(), Qt::LeftButton, {}, PointerOn(record_, 20));
        QTest::mouseRelease(panel_.get(), Qt::LeftButton, {}, PointerOn(record_, 20));
        QTest::mousePress(panel_.get(), Qt::LeftButton, {}, PointerOn(record_, 60));
        for (int i = 60; i < 500; i += 17) {
            QTest::mouseMove(panel_.get(), PointerOn(record_, i));
            if (i % 3 == 0)
                record_.Add(4.0 * static_cast<double>(record_.samples().size()), i % 256, 9, 99);
            panel_->RecordChanged();
            QCoreApplication::processEvents();
        }
        QTest::mouseRelease(panel_.get(), Qt::LeftButton, {}, PointerOn(record_, 100));
        QTRY_VERIFY(Screen() != screen);
        panel_->ShowLegend(false);
        QTest::keyClick(panel_.get(), Qt::Key_Escape);
        Away();
        QTRY_COMPARE(Screen(), screen);
    }

    // First click cursor 1, second cursor 2, a further one moves the nearer; a drag moves
    // it along; the box gives Δt from the recorded times; Esc clears.
    void cursors() {
        const auto click = [this](int sample) {
            QTest::mouseClick(panel_.get(), Qt::LeftButton, {}, PointerOn(record_, sample));
        };
        const auto ms = [this](int i) { return record_.samples()[static_cast<size_t>(i)].ms; };
        click(10);
        QCOMPARE(panel_->cursor(1), 10);
        QCOMPARE(panel_->cursor(2), -1);
        Away();
        QCOMPARE(panel_->accessibleDescription(),
                 QStringLiteral("cursor 1: sample 10, ") + bench::TimeText(ms(10)));
        click(301);
        QCOMPARE(panel_->cursor(2), 301);
        Away();
        QCOMPARE(panel_->accessibleDescription(),
                 bench::CursorText(record_, 10, 301, bench::ReferenceVolts(reference_)));
        QVERIFY(panel_->accessibleDescription().contains(QStringLiteral("Δt: ") +
                                                         bench::TimeText(ms(301) - ms(10))));
        click(250);  // nearer cursor 2
        QCOMPARE(panel_->cursor(1), 10);
        QCOMPARE(panel_->cursor(2), 250);
        click(40);  // nearer cursor 1
        QCOMPARE(panel_->cursor(1), 40);
        QCOMPARE(panel_->cursor(2), 250);

        // Press near cursor 2, drag, release: it follows; further moves leave it.
        QTest::mousePress(panel_.get(), Qt::LeftButton, {}, PointerOn(record_, 245));
        QCOMPARE(panel_->cursor(2), 245);
        QTest::mouseMove(panel_.get(), PointerOn(record_, 400));
        QCOMPARE(panel_->cursor(2), 400);
        QTest::mouseMove(panel_.get(), QPoint(760, 150));  // past the area: the last sample
        QCOMPARE(panel_->cursor(2), 499);
        QTest::mouseRelease(panel_.get(), Qt::LeftButton, {}, QPoint(760, 150));
        QTest::mouseMove(panel_.get(), PointerOn(record_, 300));
        QCOMPARE(panel_->cursor(2), 499);
        QCOMPARE(panel_->cursor(1), 40);
        // With the pointer in the area the box has both: the readout, then the cursors.
        QCOMPARE(panel_->accessibleDescription(), bench::ReadoutText(record_, 300, 3.3) +
                                                      QStringLiteral("\n\n") +
                                                      bench::CursorText(record_, 40, 499, 3.3));

        // A right click is the context menu's, not a cursor's.
        QTest::mouseClick(panel_.get(), Qt::RightButton, {}, PointerOn(record_, 100));
        QCOMPARE(panel_->cursor(1), 40);

        QTest::keyClick(panel_.get(), Qt::Key_Escape);
        QCOMPARE(panel_->cursor(1), -1);
        QCOMPARE(panel_->cursor(2), -1);

        // A pass of another mode has other samples: the cursors go; the next pass of the
        // same mode keeps them.
        click(5);
        record_.Begin(PlotMode::AD01, 0);
        record_.Add(0, 1, 2);
        panel_->RecordChanged();
        QCOMPARE(panel_->cursor(1), 5);
        Away();
        QCOMPARE(Grab(), clean_);  // sample 5 is not there yet
        record_ = Pass(PlotMode::XY, 100);
        panel_->RecordChanged();
        QCOMPARE(panel_->cursor(1), -1);
        // "XY": the pair nearest the click.
        click(30);
        click(77);
        QCOMPARE(panel_->cursor(1), 30);
        QCOMPARE(panel_->cursor(2), 77);
        Away();
        QCOMPARE(panel_->accessibleDescription(), bench::CursorText(record_, 30, 77, 3.3));
    }

    // While the help picture covers the area, neither the pointer nor a click measures.
    void helpPictureCovers() {
        help_->show();
        const QImage covered = Grab();
        QTest::mouseMove(panel_.get(), PointerOn(record_, 100));
        QCOMPARE(panel_->accessibleDescription(), QString());
        QTest::mouseClick(panel_.get(), Qt::LeftButton, {}, PointerOn(record_, 100));
        QCOMPARE(panel_->cursor(1), -1);
        QCOMPARE(Grab(), covered);
        // Beside the picture (it leaves a strip of the area free) the panel measures again.
        QTest::mouseMove(panel_.get(), QPoint(bench::SampleX(PlotMode::AD01, 3), 150));
        QCOMPARE(panel_->accessibleDescription().section('\n', 0, 0), QStringLiteral("sample 3"));
        QTest::mouseMove(panel_.get(), PointerOn(record_, 100));
        QCOMPARE(panel_->accessibleDescription(), QString());
    }

    // Statistics and legend on demand, in the same box, in that order after the readout.
    void statisticsAndLegend() {
        panel_->ShowStatistics(true);
        QCOMPARE(panel_->accessibleDescription(), bench::StatisticsText(record_, 3.3));
        QCOMPARE(panel_->StatisticsText(), bench::StatisticsText(record_, 3.3));
        panel_->ShowLegend(true);
        QCOMPARE(panel_->accessibleDescription(), bench::LegendOf(record_, 3.3).text() +
                                                      QStringLiteral("\n\n") +
                                                      bench::StatisticsText(record_, 3.3));
        reference_ = QStringLiteral("VDD");
        panel_->RecordChanged();
        QVERIFY(!panel_->accessibleDescription().contains(QStringLiteral(" V")));
        // The legend's names in their colours: AD1 is red.
        const QImage shown = Grab();
        bool red = false;
        for (int y = 9; y < 295 && !red; ++y)
            for (int x = 9; x < 713 && !red; ++x)
                red = qRed(shown.pixel(x, y)) > 200 && qGreen(shown.pixel(x, y)) < 80;
        QVERIFY(red);
        panel_->SetRecord(nullptr);
        QCOMPARE(panel_->accessibleDescription(), QString());
        QCOMPARE(Grab(), clean_);
    }

    // Everything shown at once for three traces: the box keeps to a third of the plot area
    // and says how many lines it leaves out; the plain picture comes back pixel for pixel.
    void crowdedBoxSaysWhatItLeavesOut() {
        record_ = Pass(PlotMode::AD012, 500);
        panel_->SetRecord(&record_);
        panel_->ShowStatistics(true);
        panel_->ShowLegend(true);
        QTest::mouseClick(panel_.get(), Qt::LeftButton, {}, PointerOn(record_, 100));
        QTest::mouseClick(panel_.get(), Qt::LeftButton, {}, PointerOn(record_, 300));
        QCOMPARE(panel_->cursor(2), 300);
        const QRect box = panel_->box();
        QVERIFY2(
            box.width() * box.height() * 3 <= bench::kPlotArea.width() * bench::kPlotArea.height(),
            qPrintable(QStringLiteral("%1 x %2").arg(box.width()).arg(box.height())));
        // Every line drawn fits in the box.
        const QStringList shown = panel_->boxLines();
        QVERIFY(box.height() >= shown.size() * panel_->fontMetrics().lineSpacing());
        // The lines drawn are the first ones, then the note on the rest.
        const QStringList all = panel_->accessibleDescription().split('\n');
        QVERIFY(shown.size() < all.size());
        QCOMPARE(shown.mid(0, shown.size() - 1), all.mid(0, shown.size() - 1));
        const int left = int(all.mid(shown.size() - 1).count()) -
                         int(all.mid(shown.size() - 1).count(QString()));
        QCOMPARE(shown.last(), QStringLiteral("%1 more lines: Ctrl+Shift+C copies all").arg(left));
        panel_->ShowStatistics(false);
        panel_->ShowLegend(false);
        panel_->ClearCursors();
        Away();
        QCOMPARE(Grab(), clean_);
    }

  private:
    QImage Grab() {
        // The paint must have happened: grab renders the widget now.
        return panel_->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The window as the window system has it, after the updates asked for so far.
    QImage Screen() {
        QCoreApplication::processEvents();
        return panel_->screen()
            ->grabWindow(panel_->winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    QRgb clean(int x, int y) const { return clean_.pixel(x, y); }
    // The pointer far from the panel.
    void Away() { QTest::mouseMove(panel_.get(), QPoint(-300, -300)); }

    std::unique_ptr<bench::PlotSurface> surface_;
    std::unique_ptr<app::PlotPanel> panel_;
    QLabel* help_ = nullptr;
    QString reference_;
    PlotRecord record_;
    QImage clean_;
};

QTEST_MAIN(TestPlotPanel)
#include "test_plotpanel.moc"
