// Draws the four board help pictures: a schematic of the board or chip with
// its pins named as the firmware uses them, beside the table of built-in
// subroutines. Usage: morvane-drawboards OUTDIR [PREVIEWDIR]
// Writes pico.jpg, nano.jpg, tiny.jpg and ch32.jpg to OUTDIR; with PREVIEWDIR
// it also writes PNG copies decoded from those JPEGs, for checking by eye.

#include "assets/helppictures.h"

#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace {

// Palette: dark ink on white, one blue accent (plus its light tint).
const QColor kInk(0x1d, 0x21, 0x26);
const QColor kMuted(0x55, 0x5c, 0x64);
const QColor kAccent(0x0b, 0x67, 0xa8);
const QColor kTint(0xe4, 0xef, 0xf8);
const QColor kBoardFill(0xf3, 0xf4, 0xf5);
const QColor kChipFill(0x2c, 0x31, 0x37);
const QColor kLegFill(0xc9, 0xcd, 0xd1);

// Sizes are in pixels, not points, because the layout is written in image pixels and must not
// shift with the screen's DPI. Fonts are made by function calls instead of namespace constants: a
// QFont needs the QGuiApplication, which does not exist until main has started.
QFont font(int pixels, bool bold = false) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

// tagLength() measures with this font and drawTag() draws with it; if the two used different
// fonts, names could outgrow their tags.
QFont tagFont() {
    return font(11, true);
}
QFont noteFont() {
    return font(11);
}

// The sub-function list is the one place short of width.
QFont gridFont() {
    // Both the column widths and the texts of the sub-function grid use this font, so a change
    // here moves the columns too.
    QFont f = font(11);
    f.setStretch(QFont::SemiCondensed);
    return f;
}

// Marked pins are the ones a program uses (port bits, analogue, PWM, ...);
// supply and control pins are drawn plain so the marked ones stand out.
enum class Role { None, Marked, Plain };

// A default Pin{} is a bare pad or leg: it is drawn without a tag, but keeps its place in the row
// so that later indices still fit.
struct Pin {
    QString name;
    Role role = Role::None;
};

Pin marked(const QString& name) {
    return {name, Role::Marked};
}
Pin plain(const QString& name) {
    return {name, Role::Plain};
}

// Gives the advance width of s in pixels. Pass the same font that will draw the string, since
// layout relies on the two agreeing.
qreal textWidth(const QFont& f, const QString& s) {
    return QFontMetricsF(f).horizontalAdvance(s);
}

// One length for a whole group of pins, so their tags line up. The longest name is rounded up and
// gets 10 px, 5 at either end: a name of 31.4 px gives 32 + 10 = 42. Bare pins have an empty name
// and add nothing.
qreal tagLength(const std::vector<Pin>& pins) {
    qreal longest = 0;
    for (const Pin& pin : pins) longest = std::max(longest, textWidth(tagFont(), pin.name));
    return std::ceil(longest) + 10;
}

// Callers skip pins with Role::None; such a pin would come out here as an empty plain tag. r is in
// image coordinates in both orientations.
void drawTag(QPainter& p, const QRectF& r, const Pin& pin, bool vertical) {
    const bool isMarked = pin.role == Role::Marked;
    p.save();
    p.setPen(QPen(isMarked ? kAccent : kMuted, 1.2));
    p.setBrush(isMarked ? kAccent : QColor(Qt::white));
    p.drawRoundedRect(r, 3, 3);
    p.setFont(tagFont());
    p.setPen(isMarked ? QColor(Qt::white) : kInk);
    if (vertical) {
        // The text is drawn around the origin after moving it to the tag's centre and turning it a
        // quarter anticlockwise, so it reads upwards. Width and height swap in the turned system:
        // a tag of 16 x 40 gets the text rectangle (-20, -8, 40, 16). The restore() below undoes
        // the move and the turn.
        p.translate(r.center());
        p.rotate(-90);
        p.drawText(QRectF(-r.height() / 2, -r.width() / 2, r.height(), r.width()), Qt::AlignCenter,
                   pin.name);
    } else {
        p.drawText(r, Qt::AlignCenter, pin.name);
    }
    p.restore();
}

// Font and pen are put back afterwards, so a caller can write a label between two shapes without
// setting its pen again. The flags passed in this program never include Qt::TextDontClip, so r
// should be large enough for the string.
void drawText(QPainter& p, const QRectF& r, int flags, const QString& s, const QFont& f,
              const QColor& c) {
    p.save();
    p.setFont(f);
    p.setPen(c);
    p.drawText(r, flags, s);
    p.restore();
}

// A bracket under (or over) a run of tags, with its note below (or above) it.
void drawHorizontalBracket(QPainter& p, qreal x1, qreal x2, qreal y, bool below,
                           const QStringList& lines) {
    // The sign of d sets which way the bracket opens: its two ends start at y, beside the tags,
    // and the long stroke lies 5 px further out.
    const qreal d = below ? 5 : -5;
    p.save();
    p.setPen(QPen(kAccent, 1.4));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(x1, y);
    path.lineTo(x1, y + d);
    path.lineTo(x2, y + d);
    path.lineTo(x2, y);
    p.drawPath(path);
    p.restore();
    const qreal lineHeight = 14;
    // The note keeps 3 px clear of the long stroke. Above the tags the whole block is lifted by
    // its height: with y = 100 and two lines, top is 100 - 5 - 3 - 28 = 64, so the text ends at 92
    // and the stroke is at 95.
    qreal top = below ? y + d + 3 : y + d - 3 - lineHeight * lines.size();
    for (int i = 0; i < lines.size(); ++i) {
        // The fixed 400 px width lets a note run on past the end of its bracket. The first line is
        // in ink and later ones are muted, as in the vertical bracket.
        drawText(p, QRectF(x1, top + i * lineHeight, 400, lineHeight),
                 Qt::AlignLeft | Qt::AlignVCenter, lines[i], noteFont(), i == 0 ? kInk : kMuted);
    }
}

// A bracket beside a column of tags; the note reads along the outer side.
void drawVerticalBracket(QPainter& p, qreal x, qreal y1, qreal y2, bool onLeft,
                         const QStringList& lines, qreal noteWidth) {
    const qreal d = onLeft ? -5 : 5;
    p.save();
    p.setPen(QPen(kAccent, 1.4));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(x, y1);
    path.lineTo(x + d, y1);
    path.lineTo(x + d, y2);
    path.lineTo(x, y2);
    p.drawPath(path);
    p.restore();
    const qreal lineHeight = 14;
    // Centres the block of lines on the bracket: three lines are 42 px high and start 21 px above
    // the middle.
    const qreal top = (y1 + y2) / 2 - lineHeight * lines.size() / 2;
    // On the left the rectangle ends 10 px out from x and the text is right-aligned, so the note
    // sits against the bracket whatever its length. noteWidth must hold the longest line and still
    // leave it inside the image.
    const qreal left = onLeft ? x + d - 5 - noteWidth : x + d + 5;
    const int align = (onLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    for (int i = 0; i < lines.size(); ++i) {
        drawText(p, QRectF(left, top + i * lineHeight, noteWidth, lineHeight), align, lines[i],
                 noteFont(), i == 0 ? kInk : kMuted);
    }
}

// --- boards: a rectangle with a pin header along its top and bottom edge ---

struct Header {
    // An image coordinate, not an offset from the board, so moving the board means moving this as
    // well. On the Pico the pads run from 50 to 50 + 19 * 18 = 392, within a board from 26 to 410.
    qreal firstX;  // centre of the leftmost pad
    qreal pitch;
    qreal inset;  // pad centre distance from the board edge
    // Shared by the top and bottom edge; the board's top must leave at least this plus the 5 px
    // gap free above it.
    qreal tagLength;
};

// Draws the pads of one edge and their name tags outside the board; returns
// the tag rectangle of every pin (empty for bare pads).
std::vector<QRectF> drawHeader(QPainter& p, const QRectF& board, const Header& h,
                               const std::vector<Pin>& pins, bool top) {
    std::vector<QRectF> tags;
    for (std::size_t i = 0; i < pins.size(); ++i) {
        const qreal x = h.firstX + qreal(i) * h.pitch;
        const qreal y = top ? board.top() + h.inset : board.bottom() - h.inset;
        QRectF tag;
        if (pins[i].role != Role::None) {
            // The tag is 16 px wide and centred on the pad, so the pitch has to stay above 16 or
            // neighbours touch; the Pico's 18 leaves 2 px between them. It stands 5 px clear of
            // the board edge.
            tag = top ? QRectF(x - 8, board.top() - 5 - h.tagLength, 16, h.tagLength)
                      : QRectF(x - 8, board.bottom() + 5, 16, h.tagLength);
            p.setPen(QPen(pins[i].role == Role::Marked ? kAccent : kMuted, 1.2));
            // The lead starts at the pad's centre and is drawn before the pad, which then covers
            // its inner end.
            p.drawLine(QPointF(x, y), QPointF(x, top ? tag.bottom() : tag.top()));
            drawTag(p, tag, pins[i], true);
        }
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(kLegFill);
        p.drawEllipse(QPointF(x, y), 5, 5);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(x, y), 2, 2);
        // Bare pads push an empty rectangle too, so tags[i] belongs to pins[i]. The picture
        // functions rely on this when they place labels and brackets by index.
        tags.push_back(tag);
    }
    return tags;
}

void drawBoardOutline(QPainter& p, const QRectF& board) {
    p.setPen(QPen(kInk, 1.8));
    p.setBrush(kBoardFill);
    p.drawRoundedRect(board, 7, 7);
}

// The connector sticks out 10 px past the left edge of the board, so it has to be drawn after the
// outline, and board.left() must leave room for it.
void drawUsb(QPainter& p, const QRectF& board, qreal width, qreal height) {
    const QRectF usb(board.left() - 10, board.center().y() - height / 2, width, height);
    p.setPen(QPen(kInk, 1.4));
    p.setBrush(kLegFill);
    p.drawRoundedRect(usb, 2, 2);
    p.setBrush(Qt::white);
    // The opening is 6 px high whatever the connector's height, and 4 px short of either end: for
    // a height of 30 it is inset 12 px at top and bottom.
    p.drawRect(usb.adjusted(4, height / 2 - 3, -4, -(height / 2 - 3)));
    drawText(p, QRectF(usb.right() + 3, usb.top(), 40, usb.height()),
             Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("USB"), noteFont(), kMuted);
}

// A square chip seen from above, optionally with gull-wing legs on all sides.
void drawSquareChip(QPainter& p, const QRectF& body, const QString& name, int legsPerSide) {
    // With legsPerSide at 0 the body is drawn alone.
    if (legsPerSide > 0) {
        p.setPen(QPen(kInk, 1.0));
        p.setBrush(kLegFill);
        // n legs divide the side into n + 1 equal gaps, which keeps them off the corners: 8 legs
        // on 62 px stand about 6.9 px apart. The step comes from the width and also serves the
        // left and right sides, so body has to be square.
        const qreal step = body.width() / (legsPerSide + 1);
        for (int i = 1; i <= legsPerSide; ++i) {
            const qreal o = i * step;
            p.drawRect(QRectF(body.left() + o - 1.5, body.top() - 6, 3, 6));
            p.drawRect(QRectF(body.left() + o - 1.5, body.bottom(), 3, 6));
            p.drawRect(QRectF(body.left() - 6, body.top() + o - 1.5, 6, 3));
            p.drawRect(QRectF(body.right(), body.top() + o - 1.5, 6, 3));
        }
    }
    p.setPen(QPen(kInk, 1.4));
    p.setBrush(kChipFill);
    // Drawn over the legs, so that the outline of the body covers the ends where they meet it.
    p.drawRoundedRect(body, 3, 3);
    p.setBrush(QColor(0x8a, 0x90, 0x96));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(body.left() + 7, body.top() + 7), 2.5, 2.5);
    // Largest bold size up to 12 px that fits the body.
    int pixels = 12;
    while (pixels > 9 && textWidth(font(pixels, true), name) > body.width() - 10) --pixels;
    drawText(p, body, Qt::AlignCenter, name, font(pixels, true), Qt::white);
}

// centre is the middle of the button, whose body reaches 10 px to every side; wires drawn to it
// end there. An empty name leaves the label out, for callers that put their own elsewhere.
void drawPushButton(QPainter& p, const QPointF& centre, const QString& name) {
    const QRectF body(centre.x() - 10, centre.y() - 10, 20, 20);
    p.setPen(QPen(kInk, 1.4));
    p.setBrush(kLegFill);
    p.drawRoundedRect(body, 2, 2);
    p.setBrush(kAccent);
    p.drawEllipse(centre, 5.5, 5.5);
    drawText(p, QRectF(centre.x() - 30, body.bottom() + 2, 60, 14), Qt::AlignCenter, name,
             noteFont(), kInk);
}

// --- chips: a body with a row of legs on its left and right side ---

struct DualRow {
    // The body is not derived from the number of legs, so the caller must make it high enough. On
    // the Tiny it runs from 21 to 257 and its ten legs from 35.5 to 242.5, which leaves 14.5 px at
    // both ends.
    QRectF body;
    qreal pitch;
    qreal firstY;  // centre of the first leg on each side
};

// Returns the tag rectangles of the left and right pins (empty for bare legs).
std::pair<std::vector<QRectF>, std::vector<QRectF>> drawDualRowChip(QPainter& p, const DualRow& c,
                                                                    const std::vector<Pin>& left,
                                                                    const std::vector<Pin>& right) {
    const qreal legLength = 13;
    const qreal tagHeight = 16;
    std::pair<std::vector<QRectF>, std::vector<QRectF>> tags;
    // Each side has its own tag length, so short names on one side are not stretched to match long
    // ones on the other.
    const qreal leftLength = tagLength(left);
    const qreal rightLength = tagLength(right);
    for (int side = 0; side < 2; ++side) {
        const auto& pins = side == 0 ? left : right;
        auto& out = side == 0 ? tags.first : tags.second;
        for (std::size_t i = 0; i < pins.size(); ++i) {
            // Both sides use the same firstY and pitch, so leg i on the left lies level with leg i
            // on the right.
            const qreal y = c.firstY + qreal(i) * c.pitch;
            const QRectF leg = side == 0 ? QRectF(c.body.left() - legLength, y - 3, legLength, 6)
                                         : QRectF(c.body.right(), y - 3, legLength, 6);
            p.setPen(QPen(kInk, 1.0));
            p.setBrush(kLegFill);
            p.drawRect(leg);
            QRectF tag;
            if (pins[i].role != Role::None) {
                tag = side == 0
                          ? QRectF(leg.left() - 3 - leftLength, y - tagHeight / 2, leftLength,
                                   tagHeight)
                          : QRectF(leg.right() + 3, y - tagHeight / 2, rightLength, tagHeight);
                drawTag(p, tag, pins[i], false);
            }
            // As in drawHeader(), bare legs add an empty rectangle to keep the indices in step
            // with the pins.
            out.push_back(tag);
        }
    }
    p.setPen(QPen(kInk, 1.4));
    p.setBrush(kChipFill);
    // The body follows the legs so that its outline covers their inner ends. It also paints over
    // anything drawn there earlier, so names and symbols inside the chip must come after this
    // function.
    p.drawRoundedRect(c.body, 3, 3);
    // Pin-1 mark: notch at the top edge and a dot beside leg 1.
    p.setBrush(kLegFill);
    p.setPen(Qt::NoPen);
    // drawPie() takes sixteenths of a degree, counted anticlockwise from three o'clock. Starting
    // at 180 degrees and sweeping 180 more gives the lower half of the circle, the half that lies
    // inside the body.
    p.drawPie(QRectF(c.body.center().x() - 8, c.body.top() - 8, 16, 16), 180 * 16, 180 * 16);
    p.setBrush(QColor(0x8a, 0x90, 0x96));
    p.drawEllipse(QPointF(c.body.left() + 9, c.firstY), 3, 3);
    return tags;
}

// Writes in white, so it needs the dark chip body behind it. After the quarter turn the text area
// is 24 px wide and 300 px high around centre, reading upwards.
void drawVerticalName(QPainter& p, const QPointF& centre, const QString& name, int pixels) {
    p.save();
    p.translate(centre);
    p.rotate(-90);
    drawText(p, QRectF(-150, -12, 300, 24), Qt::AlignCenter, name, font(pixels, true), Qt::white);
    p.restore();
}

// --- the right-hand column: board name, subroutine table, footnote ---

struct Entry {
    QString number;
    QString text;
};

// Entries are listed down the first column, then down the next. columns divides the entry count,
// so it must be at least 1.
struct SubFunctionGrid {
    QString heading;
    std::vector<Entry> entries;
    int columns;
};

// The picture functions fill this by position in braces, so adding or reordering a field means
// changing all of those lists.
struct Legend {
    QString board;
    QString subtitle;
    std::vector<Entry> entries;
    std::optional<SubFunctionGrid> grid;
    // Not included when drawLegend() works out the common number width; drawEntryRow() makes room
    // for a longer number here by itself.
    std::vector<Entry> after;  // entries listed below the grid
    QString footnote;
};

// Draws one row and returns the y where the next one starts.
qreal drawEntryRow(QPainter& p, const QRectF& row, const Entry& e, bool shaded, qreal numberWidth) {
    if (shaded) p.fillRect(row, kTint);
    const QString number = e.number + QLatin1Char(':');
    // numberWidth lines up the texts of ordinary rows, while a wider number pushes only its own
    // text to the right. The CH32 row "251–255" depends on this, as the common width comes from
    // three-digit numbers.
    const qreal textLeft = std::max(numberWidth, textWidth(font(12, true), number + ' '));
    drawText(p, QRectF(row.left() + 8, row.top(), textLeft, row.height()),
             Qt::AlignLeft | Qt::AlignVCenter, number, font(12, true), kAccent);
    drawText(p,
             QRectF(row.left() + 8 + textLeft, row.top(), row.width() - textLeft - 8, row.height()),
             Qt::AlignLeft | Qt::AlignVCenter, e.text, font(12), kInk);
    return row.bottom();
}

// drawLegend() adds up these heights before it draws anything, and the drawing functions then step
// by them. A height hard-coded in one place only would make the frame and the rows disagree.
constexpr qreal kLegendTitleHeight = 26;
constexpr qreal kLegendHeadHeight = 20;
constexpr qreal kGridRow = 13;

int gridRowCount(const SubFunctionGrid& g) {
    const int n = int(g.entries.size());
    // Rounds the division up so a partly filled column still counts, and adds a row for a heading.
    // 18 entries in 3 columns give (18 + 2) / 3 = 6, with no heading row on the CH32.
    return (n + g.columns - 1) / g.columns + (g.heading.isEmpty() ? 0 : 1);
}

// The sub-function grid below the entries; returns the y below it.
qreal drawSubFunctionGrid(QPainter& p, const QRectF& table, const SubFunctionGrid& g, qreal y) {
    // These 3 px and the 4 px in the returned value are the 7 px that drawLegend() reserves for a
    // grid; change them together.
    y += 3;
    if (!g.heading.isEmpty()) {
        drawText(p, QRectF(table.left() + 8, y, table.width() - 8, kGridRow),
                 Qt::AlignLeft | Qt::AlignVCenter, g.heading, font(11, true), kInk);
        y += kGridRow;
    }
    // The same rounding as in gridRowCount(), without the heading row. With no entries this is 0,
    // but the loops that divide by it do not run then.
    const int perColumn = (int(g.entries.size()) + g.columns - 1) / g.columns;
    const QFont numberFont = font(11, true);
    const QFont textFont = gridFont();
    // Room for two digits. Numbers are right-aligned in it so that their units line up; a grid
    // with three-digit numbers would need a wider sample here.
    const qreal numberColumn = textWidth(numberFont, QStringLiteral("18"));
    // Columns as wide as their longest entry, the spare width shared out between them.
    std::vector<qreal> widths(std::size_t(g.columns), 0);
    for (std::size_t i = 0; i < g.entries.size(); ++i) {
        // Integer division finds the column: with 6 rows per column, entries 0 to 5 fall in column
        // 0 and entry 6, the one numbered 7, opens column 1.
        qreal& w = widths[i / std::size_t(perColumn)];
        w = std::max(w, numberColumn + 4 + textWidth(textFont, g.entries[i].text));
    }
    qreal used = 0;
    for (qreal w : widths) used += w;
    // 16 is the 8 px margin at both sides of the table. The max() keeps a single column from
    // dividing by zero. The longest texts together must be narrower than the table, since a
    // negative gap would slide the columns over each other.
    const qreal gap = (table.width() - 16 - used) / std::max(1, g.columns - 1);
    qreal columnLeft = table.left() + 8;
    for (std::size_t i = 0; i < g.entries.size(); ++i) {
        const std::size_t col = i / std::size_t(perColumn);
        const int row = int(i) % perColumn;
        // Moves on at the first row of each later column, by the width of the column just
        // finished. The test for i > 0 also keeps widths[col - 1] from being read for column 0.
        if (i > 0 && row == 0) columnLeft += widths[col - 1] + gap;
        const QRectF cell(columnLeft, y + row * kGridRow, widths[col], kGridRow);
        drawText(p, QRectF(cell.left(), cell.top(), numberColumn, kGridRow),
                 Qt::AlignRight | Qt::AlignVCenter, g.entries[i].number, numberFont, kAccent);
        drawText(p, cell.adjusted(numberColumn + 4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                 g.entries[i].text, textFont, kInk);
    }
    return y + perColumn * kGridRow + 4;
}

// Board name and what is drawn, at the top of the column.
void drawLegendTitle(QPainter& p, const QRectF& column, const Legend& legend, qreal y) {
    // The name's measured width decides where the subtitle starts, so it must be measured in the
    // font it is drawn in.
    const QFont nameFont = font(18, true);
    drawText(p, QRectF(column.left(), y, column.width(), kLegendTitleHeight - 4),
             Qt::AlignLeft | Qt::AlignBottom, legend.board, nameFont, kInk);
    // Both texts are aligned to the bottom, but the smaller font reaches less far below its
    // baseline. Making this rectangle 1 px shorter lifts the subtitle so that the baselines come
    // closer together.
    drawText(p,
             QRectF(column.left() + textWidth(nameFont, legend.board) + 10, y, column.width(),
                    kLegendTitleHeight - 5),
             Qt::AlignLeft | Qt::AlignBottom, legend.subtitle, font(12), kMuted);
}

// Works out the full height first, centres the block in the column, then draws from top to bottom
// with y as the running position.
void drawLegend(QPainter& p, const QRectF& column, const Legend& legend, qreal rowHeight) {
    // Covers the 3 px gap and 14 px line of the footnote drawn at the end, with 1 px to spare.
    const qreal noteHeight = legend.footnote.isEmpty() ? 0 : 18;
    const int gridRows = legend.grid ? gridRowCount(*legend.grid) : 0;
    // This has to equal what the drawing below really uses, because the frame and footnote are
    // placed by it. For the CH32: 20 for the heading, 9 rows of 14 = 126, 6 grid rows of 13 = 78,
    // and 7 for spacing, 231 in all.
    const qreal tableHeight = kLegendHeadHeight +
                              rowHeight * qreal(legend.entries.size() + legend.after.size()) +
                              kGridRow * gridRows + (legend.grid ? 7 : 0);
    const qreal total = kLegendTitleHeight + tableHeight + noteHeight;
    // A block taller than its column starts at the top and runs out at the bottom, instead of
    // starting above the column.
    qreal y = column.top() + std::max<qreal>(0, (column.height() - total) / 2);

    drawLegendTitle(p, column, legend, y);
    y += kLegendTitleHeight;

    const QRectF table(column.left(), y, column.width(), tableHeight);
    p.fillRect(QRectF(table.left(), y, table.width(), kLegendHeadHeight), kAccent);
    drawText(p, QRectF(table.left() + 8, y, table.width() - 8, kLegendHeadHeight),
             Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Built-in subroutines (Gosub)"),
             font(12, true), Qt::white);
    y += kLegendHeadHeight;

    qreal numberWidth = 0;
    for (const Entry& e : legend.entries)
        numberWidth = std::max(numberWidth, textWidth(font(12, true), e.number + ": "));

    // Carried across both lists, so the stripes continue below the grid. The CH32's eight entries
    // end on a shaded row, and the row after the grid is plain again.
    bool shaded = false;
    // Captures y by reference: the rows, the grid and the rows after it all continue from where
    // the previous part stopped.
    const auto drawRows = [&](const std::vector<Entry>& entries) {
        for (const Entry& e : entries) {
            y = drawEntryRow(p, QRectF(table.left(), y, table.width(), rowHeight), e, shaded,
                             numberWidth);
            shaded = !shaded;
        }
    };
    drawRows(legend.entries);
    if (legend.grid) y = drawSubFunctionGrid(p, table, *legend.grid, y);
    drawRows(legend.after);

    p.setPen(QPen(kAccent, 1.2));
    p.setBrush(Qt::NoBrush);
    // The frame comes last, since the heading's fill and the row tints reach to the table's edges
    // and would cover it.
    p.drawRect(table);

    if (!legend.footnote.isEmpty()) {
        drawText(p, QRectF(table.left(), table.bottom() + 3, table.width(), 14),
                 Qt::AlignLeft | Qt::AlignVCenter, legend.footnote, noteFont(), kMuted);
    }
}

std::vector<Entry> scopeEntries() {
    return {{"242", "Scope AD0"}, {"243", "Scope AD0/1"}, {"244", "Sin"}, {"245", "DDS + Scope"}};
}

// 240 and 241 differ per board; 242 to 245 are the same on Pico, Nano and Tiny.
std::vector<Entry> withScope(std::vector<Entry> first, const Entry& last) {
    const std::vector<Entry> scope = scopeEntries();
    first.insert(first.end(), scope.begin(), scope.end());
    // The rows are printed in this order without sorting, so first must hold 240 and 241, and last
    // must be 246.
    first.push_back(last);
    return first;
}

// For the Nano and the Tiny; the Pico and the CH32 word their own.
const QString kFootnote = QStringLiteral("A: value passed in the variable A");

// Pins of the two headers, left to right, from a sparse list of named positions.
std::vector<Pin> headerPins(int count, std::initializer_list<std::pair<int, Pin>> named) {
    // Positions that are not named stay default pins and are drawn as bare pads.
    std::vector<Pin> pins(static_cast<std::size_t>(count));
    // Positions count from 0 at the left edge and are not range-checked: index must be below
    // count. If one is named twice, the later entry wins.
    for (const auto& [index, pin] : named) pins[std::size_t(index)] = pin;
    return pins;
}

std::vector<Pin> portPins(int firstIndex, int count,
                          std::initializer_list<std::pair<int, Pin>> others) {
    // The others go in first, so a name given for one of the eight port positions is overwritten
    // by P0 to P7. firstIndex + 8 must not exceed count.
    std::vector<Pin> pins = headerPins(count, others);
    for (int bit = 0; bit < 8; ++bit)
        pins[std::size_t(firstIndex + bit)] = marked(QStringLiteral("P%1").arg(bit));
    return pins;
}

// --- the four pictures ---

void drawPico(QPainter& p, const QSize& size) {
    // The numbers are pad positions from the left, not pin numbers. The labels below look tags up
    // by the same positions, so moving a pin here means changing those indices too.
    const std::vector<Pin> top = headerPins(20, {{0, plain("VBUS")},
                                                 {2, plain("GND")},
                                                 {4, plain("3V3")},
                                                 {9, marked("AD0")},
                                                 {10, marked("AD1")},
                                                 {11, plain("GND")},
                                                 {12, marked("AD2")},
                                                 {16, plain("GND")}});
    const std::vector<Pin> bottom = portPins(
        0, 20, {{8, plain("GND")}, {11, marked("PWM1")}, {12, marked("PWM2")}, {13, plain("GND")}});

    // Both rows are measured together, because the one Header sets the tag length for the top and
    // the bottom.
    std::vector<Pin> all = top;
    all.insert(all.end(), bottom.begin(), bottom.end());
    const Header h{50, 18, 10, tagLength(all)};
    // The top follows from the tag length: tags end 5 px above the board, so they start 12 - 5 = 7
    // px below the top of the image, however long the names are.
    const QRectF board(26, 12 + h.tagLength, 384, 104);

    drawBoardOutline(p, board);
    drawUsb(p, board, 22, 30);
    const auto topTags = drawHeader(p, board, h, top, true);
    const auto bottomTags = drawHeader(p, board, h, bottom, false);
    drawSquareChip(p, QRectF(112, board.center().y() - 29, 58, 58), QStringLiteral("RP2040"), 0);
    drawPushButton(p, QPointF(350, board.center().y() - 6), QStringLiteral("RESET"));

    // Position 9 is AD0, and the label starts 4 px left of its tag. The index must point to a
    // named pin: the empty rectangle of a bare pad would send the label to the left edge of the
    // image.
    drawText(p, QRectF(topTags[9].left() - 4, board.top() + 18, 80, 14),
             Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("analogue in"), noteFont(), kMuted);
    drawText(p, QRectF(bottomTags[11].left() - 4, board.bottom() - 32, 80, 14),
             Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("PWM out"), noteFont(), kMuted);
    // Positions 0 to 7 are the port bits that portPins() placed, so the bracket spans exactly
    // those tags.
    drawHorizontalBracket(p, bottomTags[0].left(), bottomTags[7].right(),
                          bottomTags[0].bottom() + 3, true,
                          {QStringLiteral("P0–P7 port bits: Pout, Pdir, Pin, Pullup, Pulldown")});

    // The column starts 20 px right of the board and ends 8 px before the image edge, as 430 +
    // (width - 438) = width - 8.
    drawLegend(
        p, QRectF(430, 6, size.width() - 438, size.height() - 12),
        {QStringLiteral("Pico"),
         QStringLiteral("RP2040 board"),
         withScope({{"240", "PWM-Freq, 0 to 10"}, {"241", "3,3V Reg"}}, {"246", "Sweep, 1 to 255"}),
         std::nullopt,
         {},
         QStringLiteral("Ranges: value passed in the variable A")},
        20);
}

void drawNano(QPainter& p, const QSize& size) {
    const std::vector<Pin> top = headerPins(15, {{0, plain("VIN")},
                                                 {1, plain("GND")},
                                                 {3, plain("5V")},
                                                 {5, marked("AD0")},
                                                 {6, marked("AD1")},
                                                 {7, marked("AD2")},
                                                 {12, plain("AREF")},
                                                 {13, plain("3V3")}});
    const std::vector<Pin> bottom =
        portPins(0, 15, {{9, marked("PWM1")}, {10, marked("PWM2")}, {12, plain("GND")}});

    std::vector<Pin> all = top;
    all.insert(all.end(), bottom.begin(), bottom.end());
    // 15 pads at a pitch of 24 run from 62 to 62 + 14 * 24 = 398, inside a board that ends at 420.
    const Header h{62, 24, 11, tagLength(all)};
    const QRectF board(24, 14 + h.tagLength, 396, 116);

    drawBoardOutline(p, board);
    drawUsb(p, board, 24, 34);
    const auto topTags = drawHeader(p, board, h, top, true);
    const auto bottomTags = drawHeader(p, board, h, bottom, false);
    drawSquareChip(p, QRectF(98, board.center().y() - 31, 62, 62), QStringLiteral("Mega328"), 8);

    // Position 5 is AD0 in the list above, and position 9 in the next label is PWM1; keep these in
    // step with the pins.
    drawText(p, QRectF(topTags[5].left() - 4, board.top() + 20, 80, 14),
             Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("analogue in"), noteFont(), kMuted);
    drawText(p, QRectF(bottomTags[9].left() - 4, board.bottom() - 34, 80, 14),
             Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("PWM out"), noteFont(), kMuted);
    drawHorizontalBracket(p, bottomTags[0].left(), bottomTags[7].right(),
                          bottomTags[0].bottom() + 3, true,
                          {QStringLiteral("P0–P7 port bits: Pout, Pdir, Pin, Pullup"),
                           QStringLiteral("Pullup: Pdir 0 and Pout 1")});

    // Seven rows of 21 and the heading make a table of 167 px, centred in the column with its
    // title and footnote.
    drawLegend(p, QRectF(442, 6, size.width() - 450, size.height() - 12),
               {QStringLiteral("Nano"),
                QStringLiteral("Mega328 board"),
                withScope({{"240", "PWM-Freq, A 0 to 4"}, {"241", "Uref, A 0 to 2"}},
                          {"246", "Sweep, A 1 to 255"}),
                std::nullopt,
                {},
                kFootnote},
               21);
}

void drawTiny(QPainter& p, const QSize& size) {
    // VCC takes index 0, so port bit n sits at index n + 1 and RXD at 9. The bracket below counts
    // on this shift.
    std::vector<Pin> left{plain("VCC")};
    for (int bit = 0; bit < 8; ++bit) left.push_back(marked(QStringLiteral("P%1").arg(bit)));
    left.push_back(plain("RXD"));
    // Ten entries like the left side, with two bare legs to keep TXD in the last row, level with
    // RXD.
    const std::vector<Pin> right{plain("GND"),  plain("RESET"), marked("AD0"), marked("AD1"),
                                 marked("AD2"), marked("PWM"),  marked("DA"),  Pin{},
                                 Pin{},         plain("TXD")};

    const qreal pitch = 23;
    // The body is ten pitches plus 6 px high. The first leg lies 3 px plus half a pitch below its
    // top, and the last one equally far above its bottom.
    const DualRow chip{QRectF(190, 21, 78, 10 * pitch + 6), pitch, 21 + 3 + pitch / 2};
    const auto [leftTags, rightTags] = drawDualRowChip(p, chip, left, right);
    drawVerticalName(p, chip.body.center(), QStringLiteral("Tiny3216"), 14);

    // Indices 1 to 8 are P0 to P7; VCC at 0 and RXD at 9 stay outside the bracket.
    drawVerticalBracket(p, leftTags[1].left() - 4, leftTags[1].top(), leftTags[8].bottom(), true,
                        {QStringLiteral("P0–P7"), QStringLiteral("port bits:"),
                         QStringLiteral("Pout, Pdir,"), QStringLiteral("Pin, Pullup")},
                        110);
    drawVerticalBracket(p, rightTags[2].right() + 4, rightTags[2].top(), rightTags[4].bottom(),
                        false, {QStringLiteral("analogue in")}, 100);
    drawText(p, QRectF(rightTags[5].right() + 8, rightTags[5].top(), 100, 16),
             Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("PWM out"), noteFont(), kMuted);
    drawText(p, QRectF(rightTags[6].right() + 8, rightTags[6].top(), 100, 16),
             Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("analogue out"), noteFont(), kMuted);
    // The height is taken from RXD and the left edge from TXD; both are in row 9, so the note
    // lines up with the pair.
    drawText(p, QRectF(rightTags[9].right() + 8, leftTags[9].top(), 120, 16),
             Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("serial link"), noteFont(), kMuted);

    // Reset button from RESET to ground.
    const QRectF reset = rightTags[1];
    const QPointF button(reset.right() + 40, reset.center().y());
    p.setPen(QPen(kInk, 1.3));
    // The wire ends 10 px from the centre, where the button's body begins, and leaves on the other
    // side at the same distance.
    p.drawLine(QPointF(reset.right(), button.y()), QPointF(button.x() - 10, button.y()));
    p.drawLine(QPointF(button.x() + 10, button.y()), QPointF(button.x() + 26, button.y()));
    p.drawLine(QPointF(button.x() + 26, button.y()), QPointF(button.x() + 26, button.y() + 8));
    // The ground sign: three bars 3 px apart with half widths of 8, 5 and 2, centred on the end of
    // the wire.
    for (int i = 0; i < 3; ++i) {
        const qreal w = 8 - i * 3;
        const qreal y = button.y() + 8 + i * 3;
        p.drawLine(QPointF(button.x() + 26 - w, y), QPointF(button.x() + 26 + w, y));
    }
    // No name is passed, as that label would go under the button; the next call writes it above.
    drawPushButton(p, button, QString());
    drawText(p, QRectF(button.x() - 10, button.y() - 26, 60, 14), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("reset"), noteFont(), kMuted);

    drawLegend(p, QRectF(440, 6, size.width() - 448, size.height() - 12),
               {QStringLiteral("Tiny"),
                QStringLiteral("Tiny3216 chip"),
                withScope({{"240", "PWM-Freq, A 0 to 7"}, {"241", "Uref, A 0 to 5"}},
                          {"246", "Sweep, A 1 to 255"}),
                std::nullopt,
                {},
                kFootnote},
               21);
}

// The internal operational amplifier: inputs from OP+ and OP-, output to OPO.
void drawCh32OpAmp(QPainter& p, const DualRow& chip, qreal pitch) {
    // Rows 8 and 9 hold OP+ and OP− on the left, and row 9 holds OPO on the right. These numbers
    // are fixed here, so the symbol must move with the pin lists in drawCh32(). There the rows lie
    // at y = 221 and 245, which puts the triangle's tip at 233.
    const qreal yPlus = chip.firstY + 8 * pitch;
    const qreal yMinus = chip.firstY + 9 * pitch;
    const qreal yMid = (yPlus + yMinus) / 2;
    const qreal x0 = chip.body.left() + 26;
    const qreal x1 = chip.body.right() - 28;
    QPainterPath amp;
    amp.moveTo(x0, yPlus - 12);
    amp.lineTo(x1, yMid);
    amp.lineTo(x0, yMinus + 12);
    amp.closeSubpath();
    p.setPen(QPen(Qt::white, 1.4));
    // Without a brush the output line stays a line; drawPath() would otherwise fill the area its
    // bends enclose.
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(chip.body.left(), yPlus), QPointF(x0, yPlus));
    p.drawLine(QPointF(chip.body.left(), yMinus), QPointF(x0, yMinus));
    QPainterPath out;
    out.moveTo(x1, yMid);
    // From the tip the output goes 12 px right, drops to row 9 and runs to the body's edge, where
    // the OPO leg starts.
    out.lineTo(x1 + 12, yMid);
    out.lineTo(x1 + 12, yMinus);
    out.lineTo(chip.body.right(), yMinus);
    p.drawPath(out);
    p.setBrush(kAccent);
    // Drawn after the wires so that it covers their ends.
    p.drawPath(amp);
    drawText(p, QRectF(x0 + 2, yPlus - 8, 12, 16), Qt::AlignCenter, QStringLiteral("+"),
             font(12, true), Qt::white);
    drawText(p, QRectF(x0 + 2, yMinus - 8, 12, 16), Qt::AlignCenter, QStringLiteral("−"),
             font(12, true), Qt::white);
}

// The row for 250 comes last among the entries because the grid right below it lists its values of
// B. That row serves as the heading, so the grid's own heading is empty, and 251 to 255 follow
// after the grid.
Legend ch32Legend() {
    return {QStringLiteral("CH32"),
            QStringLiteral("CH32V003F4P6 chip"),
            {{"240", "PWM1-Freq, A"},
             {"241", "PWM2-Freq, A"},
             {"242", "Scope AD0"},
             {"243", "Scope AD1"},
             {"244", "Sin"},
             {"245", "DDS+Scope, A"},
             {"246", "Sweep, A"},
             {"250", "Functions, B 1 to 18:"}},
            SubFunctionGrid{QString(),
                            {{"1", "Flash erase"},
                             {"2", "Flash addr reset"},
                             {"3", "Flash read"},
                             {"4", "Flash write"},
                             {"5", "Out PP 30 MHz"},
                             {"6", "Out OD 30 MHz"},
                             {"7", "Op-amp"},
                             {"8", "Resistance"},
                             {"9", "Capacitance"},
                             {"10", "Frequency"},
                             {"11", "DMA AD1"},
                             {"12", "DMA AD1+AD2"},
                             {"13", "Reset"},
                             {"14", "Data erase"},
                             {"15", "Data addr reset"},
                             {"16", "Data read"},
                             {"17", "Data write"},
                             {"18", "Crystal"}},
                            3},
            {{"251–255", "PWM and DDS settings"}},
            QStringLiteral("A, B: value passed in the variable A or B")};
}

void drawCh32(QPainter& p, const QSize& size) {
    // Port bits take indices 0 to 7, then the amplifier inputs 8 and 9. The brackets below and
    // drawCh32OpAmp() depend on these positions.
    std::vector<Pin> left;
    for (int bit = 0; bit < 8; ++bit) left.push_back(marked(QStringLiteral("P%1").arg(bit)));
    left.push_back(marked("OP+"));
    left.push_back(marked("OP−"));
    const std::vector<Pin> right{plain("VDD"),   plain("GND"),  plain("SWIO"), plain("NRST"),
                                 marked("AD0"),  marked("AD1"), marked("AD2"), marked("PWM1"),
                                 marked("PWM2"), marked("OPO")};

    const qreal pitch = 24;
    // The first leg is at 14 + 3 + 12 = 29 and the last at 245, which leaves 15 px to the body's
    // ends at 14 and 260.
    const DualRow chip{QRectF(118, 14, 94, 10 * pitch + 6), pitch, 14 + 3 + pitch / 2};
    const auto [leftTags, rightTags] = drawDualRowChip(p, chip, left, right);
    // 3.5 pitches below the first leg is the middle of rows 0 to 7, here y = 113. This keeps the
    // name above the amplifier instead of at the centre of the chip.
    drawVerticalName(p, QPointF(chip.body.center().x(), chip.firstY + 3.5 * pitch),
                     QStringLiteral("CH32V003F4P6"), 13);

    drawCh32OpAmp(p, chip, pitch);

    drawVerticalBracket(p, leftTags[0].left() - 4, leftTags[0].top(), leftTags[7].bottom(), true,
                        {QStringLiteral("P0–P7"), QStringLiteral("port"), QStringLiteral("bits")},
                        40);
    drawVerticalBracket(p, leftTags[8].left() - 4, leftTags[8].top(), leftTags[9].bottom(), true,
                        {QStringLiteral("op-amp")}, 44);

    // Rows are lower than on the other boards, 14 px instead of 20 or 21, to make room for the
    // grid. Title, table and footnote add up to 26 + 231 + 18 = 275 px.
    drawLegend(p, QRectF(318, 4, size.width() - 324, size.height() - 8), ch32Legend(), 14);
}

// Runs one drawing function on a white image of the size listed for that picture. The drawings use
// fixed pixel positions on the left and take only the legend's extent from the size, so a
// different size does not scale them.
QImage render(const morvane::assets::HelpPicture& picture,
              const std::function<void(QPainter&, const QSize&)>& draw) {
    QImage image(picture.width, picture.height, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, and the drawing functions leave the background alone,
    // so it has to be filled first.
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    draw(p, image.size());
    // Painting must be finished before the image is handed on, because the painter still refers to
    // it.
    p.end();
    return image;
}

QString fromView(std::string_view s) {
    // The length is passed along because a string_view need not end in a null character.
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

}  // namespace

int main(int argc, char** argv) {
    // Fonts need a GUI application, but nothing here needs a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin is chosen while this object is built, so the variable has to be set
    // before it. It must also exist before any font is measured or drawn.
    QGuiApplication app(argc, argv);

    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2 || args.size() > 3) {
        std::fprintf(stderr, "usage: morvane-drawboards OUTDIR [PREVIEWDIR]\n");
        // Wrong usage returns 2; a directory or file that cannot be written returns 1.
        return 2;
    }
    const QDir out(args[1]);
    const std::optional<QDir> preview =
        args.size() == 3 ? std::optional<QDir>(QDir(args[2])) : std::nullopt;
    // Without a preview directory the second pointer is null and is skipped. mkpath() also creates
    // missing parents and succeeds when the directory already exists.
    for (const QDir* dir : {&out, preview ? &*preview : nullptr}) {
        if (dir && !dir->mkpath(QStringLiteral("."))) {
            std::fprintf(stderr, "cannot create %s\n", qPrintable(dir->path()));
            return 1;
        }
    }

    // Matched with kHelpPictures by index alone, so both must keep the same order, and that table
    // needs at least as many entries as this list.
    const std::vector<std::function<void(QPainter&, const QSize&)>> drawers = {drawPico, drawNano,
                                                                               drawTiny, drawCh32};
    for (std::size_t i = 0; i < drawers.size(); ++i) {
        const auto& picture = morvane::assets::kHelpPictures[i];
        const QString path = out.filePath(fromView(picture.fileName));
        QImageWriter writer(path, "jpeg");
        writer.setQuality(90);
        writer.setOptimizedWrite(true);
        // The first failure ends the run; pictures written before it stay in place.
        if (!writer.write(render(picture, drawers[i]))) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
            return 1;
        }
        if (preview) {
            // Decode what was written, so the preview shows the JPEG as shipped.
            const QImage shipped = QImageReader(path).read();
            // The preview keeps the picture's name with .jpg turned into .png; the match is
            // case-sensitive.
            const QString png =
                preview->filePath(fromView(picture.fileName).replace(".jpg", ".png"));
            // A null image means the JPEG just written could not be read back, which is reported
            // in the same way as a PNG that cannot be saved.
            if (shipped.isNull() || !shipped.save(png, "png")) {
                std::fprintf(stderr, "%s: cannot write preview\n", qPrintable(png));
                return 1;
            }
        }
        std::printf("%s %dx%d\n", qPrintable(path), picture.width, picture.height);
    }
    return 0;
}
