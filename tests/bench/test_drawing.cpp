/*
 * Checks the drawing side of bench against exact numbers: rounding, the scales built on it, the
 * pixels a PlotSurface holds after Raster and line calls, and the reading of time fields. Slots
 * ending in _data fill a table, and Qt Test runs the slot of the same name once per row, fetching
 * the columns by name. The drawing tests each build their own PlotSurface, so no ink, pen or dirty
 * area passes from one to another. Coordinates are logical pixels of a 722 by 509 image, except
 * where displayImage is read, whose pixels are logical ones times the display scale.
 */
#include <QtTest>

#include <algorithm>
#include <cmath>

#include "bench/plotsurface.h"
#include "bench/scales.h"
#include "bench/timefields.h"

using namespace bench;

namespace {

// qRgb sets alpha to 255, and the comparisons with pixel() cover alpha too, so an opaque image is
// expected. kGreen is the grid's (0, 128, 0), not Qt::green, which is (0, 255, 0).
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kGreen = qRgb(0, 128, 0);
const QRgb kRed = qRgb(255, 0, 0);

// The pixels of a small area that are not white, as "x,y" texts, for readable failures.
QStringList Inked(const PlotSurface& s, const QRect& area) {
    QStringList out;
    // QRect::bottom() and right() are the last row and column inside the area, hence <=. The texts
    // come out row by row, so callers sort them before comparing.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (s.pixel(x, y) != kWhite) out << QStringLiteral("%1,%2").arg(x).arg(y);
    return out;
}

}  // namespace

class TestDrawing : public QObject {
    Q_OBJECT
  private slots:
    void nearest_data() {
        // A streamed value must have exactly its column's type, so the qint64 casts are needed: a
        // plain 50 is an int and would stop the test.
        QTest::addColumn<qint64>("k");
        QTest::addColumn<qint64>("num");
        QTest::addColumn<qint64>("den");
        QTest::addColumn<int>("result");
        // Nearest gives k * num / den rounded to an integer, and a tie goes to the even neighbour:
        // 50 * 111 / 100 = 55.5 gives 56, while 150 * 111 / 100 = 166.5 gives 166. Adding a half
        // and truncating would turn the second into 167.
        QTest::newRow("55.5 -> 56") << qint64(50) << qint64(111) << qint64(100) << 56;
        QTest::newRow("166.5 -> 166") << qint64(150) << qint64(111) << qint64(100) << 166;
        QTest::newRow("277.5 -> 278") << qint64(250) << qint64(111) << qint64(100) << 278;
        QTest::newRow("140.5 -> 140") << qint64(100) << qint64(1405) << qint64(1000) << 140;
        QTest::newRow("421.5 -> 422") << qint64(300) << qint64(1405) << qint64(1000) << 422;
        QTest::newRow("702.5 -> 702") << qint64(500) << qint64(1405) << qint64(1000) << 702;
        QTest::newRow("below half") << qint64(249) << qint64(111) << qint64(100) << 276;
        QTest::newRow("above half") << qint64(1) << qint64(70025) << qint64(1000) << 70;
        // Negative ties go to the even neighbour as well, so -0.5 gives 0 and -1.5 gives -2.
        // Rounding halves away from zero would give -1 for the first.
        QTest::newRow("-0.5 -> 0") << qint64(-1) << qint64(1) << qint64(2) << 0;
        QTest::newRow("-1.5 -> -2") << qint64(-3) << qint64(1) << qint64(2) << -2;
        QTest::newRow("-1.4 -> -1") << qint64(-14) << qint64(1) << qint64(10) << -1;
    }
    void nearest() {
        QFETCH(qint64, k);
        QFETCH(qint64, num);
        QFETCH(qint64, den);
        QTEST(Nearest(k, num, den), "result");
    }

    void scales_data() {
        QTest::addColumn<char>("scale");
        QTest::addColumn<int>("in");
        QTest::addColumn<int>("out");
        QTest::newRow("Y(0)") << 'Y' << 0 << 293;
        // The Y rows fit 293 - 1.11 * in, with the product rounded before the subtraction. For 50
        // that is 293 - 56 = 237; rounding the difference 237.5 to even would give 238 instead.
        QTest::newRow("Y(50) half up to even") << 'Y' << 50 << 237;
        QTest::newRow("Y(150) half down to even") << 'Y' << 150 << 127;
        QTest::newRow("Y(250)") << 'Y' << 250 << 15;
        QTest::newRow("Y(255)") << 'Y' << 255 << 10;
        QTest::newRow("X(0)") << 'X' << 0 << 9;
        // The X rows fit 9 + 1.405 * in, again rounding the product first: 140.5 becomes 140 and
        // the result is 149, where rounding 149.5 to even would give 150.
        QTest::newRow("X(100)") << 'X' << 100 << 149;
        QTest::newRow("X(300)") << 'X' << 300 << 431;
        QTest::newRow("X(498)") << 'X' << 498 << 709;
        QTest::newRow("X(499)") << 'X' << 499 << 710;
        QTest::newRow("X(500)") << 'X' << 500 << 711;
        QTest::newRow("H(0)") << 'H' << 0 << 9;
        QTest::newRow("H(128)") << 'H' << 128 << 361;
        // H spreads 0 to 255 over the same 9 to 711 that X uses for 0 to 500, so both scales end
        // on the same column.
        QTest::newRow("H(255)") << 'H' << 255 << 711;
    }
    void scales() {
        QFETCH(char, scale);
        QFETCH(int, in);
        // Any letter other than Y and X falls through to H, so a new scale needs its own branch
        // here as well as its rows.
        QTEST(scale == 'Y' ? Y(in) : scale == 'X' ? X(in) : H(in), "out");
    }

    void lanes_data() {
        QTest::addColumn<int>("bit");
        QTest::addColumn<int>("low");
        // The lanes are not evenly spaced: the gap from bit 0 to bit 1 is 30 pixels, the next is
        // 27. The positions are therefore listed rather than computed from a step.
        const int lows[] = {289, 259, 232, 205, 176, 148, 120, 93};
        for (int b = 0; b < 8; ++b) QTest::addRow("bit %d", b) << b << lows[b];
    }
    void lanes() {
        QFETCH(int, bit);
        QFETCH(int, low);
        QCOMPARE(LaneY(bit, 0), low);
        QCOMPARE(LaneY(bit, 255), low - 18);
        // A lane looks at its own bit alone. With just that bit set the trace is high, 18 pixels
        // further up because y grows downwards; with all the others set and that one clear it
        // stays low.
        QCOMPARE(LaneY(bit, 1 << bit), low - 18);
        QCOMPARE(LaneY(bit, 255 & ~(1 << bit)), low);
    }

    void gridPositions() {
        const int xs[] = {80, 150, 220, 290, 360, 430, 500, 570, 640};
        const int ys[] = {265, 237, 210, 182, 154, 127, 99, 71, 43};
        for (int i = 1; i <= 9; ++i) {
            QCOMPARE(GridX(i), xs[i - 1]);
            QCOMPARE(GridY(i), ys[i - 1]);
            // Ties the horizontal grid lines to the value scale, a line for each 25 units:
            // GridY(2) and Y(50) are both 237. Changing one without the other would make the grid
            // misstate the plotted values.
            QCOMPARE(GridY(i), Y(25 * i));
        }
    }

    void rasterFrame_data() {
        // The rows pin down the extents: the frame covers 8 to 713 across and 8 to 295 down,
        // verticals start at y = 10 and end at 295, and horizontals start at x = 10 and end at
        // 714, one column past the frame.
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QRgb>("colour");
        QTest::newRow("top left") << QPoint(8, 8) << kBlack;
        QTest::newRow("top right") << QPoint(713, 8) << kBlack;
        QTest::newRow("bottom left") << QPoint(8, 295) << kBlack;
        QTest::newRow("bottom right") << QPoint(713, 295) << kBlack;
        QTest::newRow("right edge exclusive") << QPoint(714, 100) << kWhite;
        QTest::newRow("bottom edge exclusive") << QPoint(100, 296) << kWhite;
        QTest::newRow("outside corner") << QPoint(7, 7) << kWhite;
        QTest::newRow("inside") << QPoint(50, 50) << kWhite;
        QTest::newRow("above verticals") << QPoint(80, 9) << kWhite;
        QTest::newRow("left of horizontals") << QPoint(9, 265) << kWhite;
        // Where a grid line meets the frame the pixel is green, so the order of drawing matters:
        // the grid has to go over the frame.
        QTest::newRow("vertical over frame bottom") << QPoint(640, 295) << kGreen;
        QTest::newRow("horizontal over frame right") << QPoint(713, 43) << kGreen;
        QTest::newRow("horizontal beyond the frame") << QPoint(714, 43) << kGreen;
        QTest::newRow("horizontal end not drawn") << QPoint(715, 43) << kWhite;
        QTest::newRow("vertical end not drawn") << QPoint(80, 296) << kWhite;
        QTest::newRow("frame between lines") << QPoint(8, 100) << kBlack;
    }
    void rasterFrame() {
        QFETCH(QPoint, at);
        QFETCH(QRgb, colour);
        PlotSurface s;
        s.setPen(Qt::red, 3);
        s.Line(20, 20, 700, 280);  // an old plot: Raster clears it
        Raster(s);
        QCOMPARE(s.pixel(at.x(), at.y()), colour);
    }

    // The nine verticals and horizontals run unbroken over their whole extent, and nothing
    // else inside the frame is inked; Raster leaves a green pen of width 1.
    void rasterGrid() {
        PlotSurface s;
        s.setPen(Qt::red, 3);
        s.Line(20, 20, 700, 280);
        Raster(s);
        QSet<int> xs, ys;
        for (int i = 1; i <= 9; ++i) {
            xs.insert(GridX(i));
            ys.insert(GridY(i));
        }
        // The loops cover the inside of the frame without its own pixels. Row 9 and column 9
        // belong to it but must stay white, which is why the conditions below start the lines at
        // 10.
        for (int y = 9; y <= 294; ++y) {
            for (int x = 9; x <= 712; ++x) {
                const bool onVertical = xs.contains(x) && y >= 10;
                const bool onHorizontal = ys.contains(y) && x >= 10;
                const QRgb want = onVertical || onHorizontal ? kGreen : kWhite;
                if (s.pixel(x, y) != want)
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
            }
        }
        // The pen and fill that Raster leaves behind are part of its contract: a caller that draws
        // next without setting a pen gets this one.
        QCOMPARE(s.penColor(), QColor(0, 128, 0));
        QCOMPARE(s.penWidth(), 1);
        QCOMPARE(s.fill(), QColor(Qt::white));
    }

    // On a scaled display the plot is drawn at the display's size: sharp (the pens' colours
    // only, no blend) and with lines that step one display pixel at a time, where a
    // magnified picture would step by a whole logical pixel (scale display pixels).
    void displayScale_data() {
        QTest::addColumn<double>("scale");
        QTest::newRow("1.5") << 1.5;
        QTest::newRow("2") << 2.0;
        QTest::newRow("3") << 3.0;
    }
    void displayScale() {
        QFETCH(double, scale);
        PlotSurface s;
        s.setDisplayScale(scale);
        // Held by reference from before the drawing, so the later checks also show that Raster and
        // Line reach this same image. The scale is set first, because at scale 1 displayImage() is
        // a different object.
        const QImage& d = s.displayImage();
        // A fractional size is rounded up so that the last logical row is not cut: at 1.5, 509
        // rows need 763.5 display rows and get 764.
        QCOMPARE(d.size(), QSize(int(std::ceil(722 * scale)), int(std::ceil(509 * scale))));
        QCOMPARE(d.devicePixelRatio(), scale);
        Raster(s);
        s.setPen(Qt::black, 1);
        s.Line(20, 100, 420, 200);  // a quarter pixel down per pixel across
        s.setPen(Qt::red, 3);
        s.Line(100, 250, 600, 250);

        QSet<QRgb> colours;
        for (int y = 0; y < d.height(); ++y)
            for (int x = 0; x < d.width(); ++x) colours.insert(d.pixel(x, y));
        // Equality of the sets checks both ways: a blended edge pixel would add a fifth colour,
        // and a pen that left no ink would remove one.
        QCOMPARE(colours, (QSet<QRgb>{kWhite, kBlack, kGreen, kRed}));

        // The frame's left column and a grid line are whole display lines of their colour.
        const auto at = [scale](int v) { return int(std::floor((v + 0.5) * scale)); };
        // at() gives the display pixel under the centre of a logical one: at 1.5, column 8 becomes
        // floor(8.5 * 1.5) = 12. The green check below stops at row 95 because the black diagonal
        // starts at row 100.
        for (int y = at(10); y < at(290); ++y) QCOMPARE(d.pixel(at(8), y), kBlack);
        for (int y = at(10); y < at(95); ++y) QCOMPARE(d.pixel(at(GridX(3)), y), kGreen);
        // The thick pen is three logical pixels wide: round(3 * scale) display rows.
        int redRows = 0;
        // Column 300 lies between the grid verticals at 290 and 360, and rows 240 to 260 between
        // the horizontals at 237 and 265, so nothing crosses the thick line here. At 1.5 its 4.5
        // rows are expected to be 5, since lround takes halves away from zero.
        for (int y = at(240); y < at(260); ++y) redRows += d.pixel(at(300), y) == kRed;
        QCOMPARE(redRows, int(std::lround(3 * scale)));

        // The top edge of the thin diagonal, column by column, away from the grid.
        QList<int> steps;
        // -1 means no column has been measured yet, so the first one found records no step.
        // Skipped columns leave it unchanged, and the next difference then spans the gap.
        int last = -1;
        for (int x = at(30); x < at(410); ++x) {
            int top = -1;
            for (int y = at(95); y < at(205) && top < 0; ++y)
                if (d.pixel(x, y) == kBlack) top = y;
            if (top < 0) continue;  // a column hidden under a green grid line
            if (last >= 0 && !steps.contains(top - last)) steps << top - last;
            last = top;
        }
        std::sort(steps.begin(), steps.end());
        // A slope of a quarter must give both level stretches and single steps. A picture
        // magnified by 2 would show a step of 2 here.
        QCOMPARE(steps, (QList<int>{0, 1}));
        // The logical picture keeps its exact pixels whatever the display.
        QCOMPARE(s.image().size(), QSize(722, 509));
        QCOMPARE(s.pixel(20, 100), kBlack);
    }

    // At a fractional display scale the grid and the traces stay inside the frame: every
    // display pixel beyond the frame's outer edge is white. The plot image keeps its exact
    // pixels, the horizontal grid lines' last one past the frame included.
    void displayStaysInsideTheFrame_data() {
        QTest::addColumn<double>("scale");
        for (const double s : {1.25, 1.5, 1.75, 1.95, 2.0, 2.5, 3.0})
            QTest::newRow(qPrintable(QString::number(s))) << s;
    }
    void displayStaysInsideTheFrame() {
        QFETCH(double, scale);
        PlotSurface s;
        s.setDisplayScale(scale);
        Raster(s);
        s.setPen(Qt::red, 3);
        // Traces along the extremes of the scales are the ones likely to spill over: a pen 3 wide
        // centred on X(0) = 9 already covers column 8, the frame's own left column.
        s.Line(X(0), Y(255), X(500), Y(0));
        s.Line(X(0), Y(0), X(500), Y(0));
        const QImage& d = s.displayImage();
        const auto edge = [scale](int v) { return int(std::floor(v * scale)); };
        // edge() is where a logical pixel begins on the display, so the frame ends one before the
        // start of logical 714 and 296. At 1.25, 714 starts at floor(892.5) = 892 and the last
        // frame column is 891.
        const QRect frame(QPoint(edge(8), edge(8)), QPoint(edge(714) - 1, edge(296) - 1));
        int outside = 0;
        for (int y = 0; y < d.height(); ++y)
            for (int x = 0; x < d.width(); ++x)
                outside += !frame.contains(x, y) && d.pixel(x, y) != kWhite;
        QCOMPARE(outside, 0);
        // The grid still reaches the frame's right column and its bottom row.
        const auto centre = [scale](int v) { return int(std::floor((v + 0.5) * scale)); };
        QCOMPARE(d.pixel(frame.right(), centre(GridY(5))), kGreen);
        QCOMPARE(d.pixel(centre(GridX(5)), frame.bottom()), kGreen);
        // The logical image still has the grid pixel at 714 that must not show on the display, so
        // the two images differ here by intent and the display is no plain enlargement.
        QCOMPARE(s.pixel(714, GridY(5)), kGreen);
    }

    void displayScaleOne() {
        PlotSurface s;
        // The addresses are compared, not the contents: at scale 1 both calls must return the very
        // same image object.
        QCOMPARE(&s.displayImage(), &s.image());
        // A scale set after drawing shows what is there, magnified; then back to 1.
        s.setPen(Qt::black, 1);
        s.Line(10, 10, 20, 10);
        s.setDisplayScale(2);
        // At scale 2, logical pixel (15, 10) fills display columns 30 and 31 and rows 20 and 21.
        // Row 23 belongs to logical row 11, which has no ink.
        QCOMPARE(s.displayImage().pixel(30, 21), kBlack);
        QCOMPARE(s.displayImage().pixel(30, 23), kWhite);
        s.setDisplayScale(1);
        QCOMPARE(&s.displayImage(), &s.image());
    }

    void rectangle() {
        PlotSurface s;
        s.setPen(Qt::red, 1);
        s.setFill(Qt::blue);
        // Empties the dirty area, so that the one compared at the end comes from this rectangle
        // alone.
        s.TakeDirty();
        s.Rectangle(2, 3, 6, 8);
        QCOMPARE(s.pixel(2, 3), kRed);
        QCOMPARE(s.pixel(5, 7), kRed);
        QCOMPARE(s.pixel(5, 5), kRed);
        QCOMPARE(s.pixel(3, 4), qRgb(0, 0, 255));
        QCOMPARE(s.pixel(6, 5), kWhite);
        QCOMPARE(s.pixel(3, 8), kWhite);
        // Right and bottom are exclusive: corners 2,3 and 6,8 ink columns 2 to 5 and rows 3 to 7,
        // a dirty area of 4 by 5.
        QCOMPARE(s.dirty(), QRect(2, 3, 4, 5));
    }

    // Exact pixels of thin and wide lines: the end point is never drawn itself.
    void lines_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QLine>("line");
        QTest::addColumn<QStringList>("pixels");
        QTest::newRow("horizontal")
            << 1 << QLine(2, 2, 6, 2) << QStringList{"2,2", "3,2", "4,2", "5,2"};
        QTest::newRow("leftwards") << 1 << QLine(6, 2, 3, 2) << QStringList{"4,2", "5,2", "6,2"};
        QTest::newRow("vertical up") << 1 << QLine(4, 6, 4, 3) << QStringList{"4,4", "4,5", "4,6"};
        QTest::newRow("diagonal") << 1 << QLine(1, 1, 4, 4) << QStringList{"1,1", "2,2", "3,3"};
        // The line falls 0.4 per column, so rows 0, 0.4, 0.8, 1.2 and 1.6 round to 0, 0, 1, 1 and
        // 2. The steep row below is the same line with x and y exchanged.
        QTest::newRow("shallow") << 1 << QLine(0, 0, 5, 2)
                                 << QStringList{"0,0", "1,0", "3,1", "2,1", "4,2"};
        QTest::newRow("steep") << 1 << QLine(0, 0, 2, 5)
                               << QStringList{"0,0", "0,1", "1,2", "1,3", "2,4"};
        QTest::newRow("zero length") << 1 << QLine(3, 3, 3, 3) << QStringList{};
        QTest::newRow("zero length wide: the pen's tip")
            << 3 << QLine(3, 3, 3, 3)
            << QStringList{"2,2", "3,2", "4,2", "2,3", "3,3", "4,3", "2,4", "3,4", "4,4"};
        // The pen's square is stamped at each point but the end. Here the points are x = 2 and 3,
        // and a tip reaching one pixel right and down covers columns 2 to 4 and rows 2 and 3.
        QTest::newRow("width 2: square right and below")
            << 2 << QLine(2, 2, 4, 2) << QStringList{"2,2", "3,2", "4,2", "2,3", "3,3", "4,3"};
        QTest::newRow("width 3: centred square")
            << 3 << QLine(3, 3, 5, 3) << QStringList{"2,2", "3,2", "4,2", "5,2", "2,3", "3,3",
                                                     "4,3", "5,3", "2,4", "3,4", "4,4", "5,4"};
    }
    void lines() {
        QFETCH(int, width);
        QFETCH(QLine, line);
        QFETCH(QStringList, pixels);
        PlotSurface s;
        s.setPen(Qt::black, width);
        s.TakeDirty();
        s.MoveTo(line.x1(), line.y1());
        s.LineTo(line.x2(), line.y2());
        QStringList got = Inked(s, QRect(0, 0, 12, 12));
        got.sort();
        pixels.sort();
        QCOMPARE(got, pixels);
        // The pen moves to the end point although that pixel is not inked, and this holds for a
        // line of zero length too.
        QCOMPARE(s.penPos(), line.p2());
        // Starts as a null rectangle, which a union ignores, and grows to the bounds of the
        // expected pixels. With none expected it stays null, so a thin line of zero length must
        // leave nothing dirty.
        QRect want;
        for (const QString& p : pixels) {
            const auto xy = p.split(',');
            want |= QRect(xy[0].toInt(), xy[1].toInt(), 1, 1);
        }
        QCOMPARE(s.TakeDirty(), want);
        // TakeDirty both returns the area and resets it, so a second look finds nothing.
        QCOMPARE(s.dirty(), QRect());
    }

    // Consecutive LineTo calls join without a gap: each end point is the next start.
    void polylineJoins() {
        PlotSurface s;
        s.MoveTo(1, 1);
        s.LineTo(4, 1);
        // This second call inks the corner 4,1, which the first left out as its end point. The
        // last point, 4,4, stays white.
        s.LineTo(4, 4);
        QStringList got = Inked(s, QRect(0, 0, 8, 8));
        got.sort();
        QCOMPARE(got, (QStringList{"1,1", "2,1", "3,1", "4,1", "4,2", "4,3"}));
    }

    void clippedAtTheEdges() {
        PlotSurface s;
        s.setPen(Qt::black, 3);
        s.Line(-5, -5, 2, 2);
        s.Line(710, 508, 740, 508);
        s.Rectangle(718, -10, 730, 3);
        QCOMPARE(s.pixel(0, 0), kBlack);
        QCOMPARE(s.pixel(721, 508), kBlack);
        QCOMPARE(s.pixel(718, 0), kBlack);
        QCOMPARE(s.pixel(721, 1), kWhite);
        // Intersecting with the image's bounds changes nothing just when the dirty area lies
        // wholly inside them, so ink cut off at the edges must not widen it.
        QCOMPARE(s.dirty() & QRect(0, 0, 722, 509), s.dirty());
    }

    void timeField_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("0") << "0" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("abc") << "abc" << 0.0;
        QTest::newRow("2.5") << "2.5" << 2.5;
        QTest::newRow("2,5") << "2,5" << 2.5;
        QTest::newRow("-1") << "-1" << -1.0;
        QTest::newRow("0,2") << "0,2" << 0.2;
        QTest::newRow("0.2") << "0.2" << 0.2;
        QTest::newRow("1") << "1" << 1.0;
        // A text has to be a number as a whole, with at most one separator, comma or point;
        // otherwise the result is 0, not the value of its readable start. A result of 0 therefore
        // does not tell a typed zero from a bad text.
        QTest::newRow("1,2,3") << "1,2,3" << 0.0;
        QTest::newRow("1.2,3") << "1.2,3" << 0.0;
        QTest::newRow("1e1") << "1e1" << 10.0;
        QTest::newRow("2,5E-1") << "2,5E-1" << 0.25;
        QTest::newRow("blanks around") << " 3 " << 3.0;
        QTest::newRow("blank inside") << "1 2" << 0.0;
        QTest::newRow("+2") << "+2" << 2.0;
        QTest::newRow(",5") << ",5" << 0.5;
        QTest::newRow("5.") << "5." << 5.0;
        QTest::newRow("sign only") << "-" << 0.0;
        QTest::newRow("separator only") << "." << 0.0;
        QTest::newRow("exponent without digits") << "1e" << 0.0;
        QTest::newRow("exponent alone") << "e1" << 0.0;
        QTest::newRow("hex") << "0x10" << 0.0;
        QTest::newRow("unit") << "1s" << 0.0;
    }
    void timeField() {
        QFETCH(QString, text);
        QTEST(ReadTimeField(text), "value");
    }

    void delays_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("repeatMs");
        QTest::addColumn<double>("sampleMs");
        // The same text gives both delays, 1000 ms and 20 ms per unit: "0,2" is 200 and 4. Bad
        // text gives 0 for both, and a negative value keeps its sign, so callers can receive a
        // negative delay.
        QTest::newRow("default repeat") << "1" << 1000.0 << 20.0;
        QTest::newRow("default scale") << "0,2" << 200.0 << 4.0;
        QTest::newRow("2.5") << "2.5" << 2500.0 << 50.0;
        QTest::newRow("1,2,3") << "1,2,3" << 0.0 << 0.0;
        QTest::newRow("-1") << "-1" << -1000.0 << -20.0;
    }
    void delays() {
        QFETCH(QString, text);
        QTEST(RepeatDelayMs(text), "repeatMs");
        QTEST(MeasDelayMs(text), "sampleMs");
    }
};

// The drawing goes into images in memory and no window is opened, so a core application without a
// GUI is enough.
QTEST_GUILESS_MAIN(TestDrawing)
#include "test_drawing.moc"
