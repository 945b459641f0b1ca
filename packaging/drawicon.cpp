// Renders the application icon (morvane.svg) to a square PNG at build time.
//
// QtSvg is not among our dependencies, so this reads the small subset of SVG
// the icon is written in: <svg> with a viewBox, <rect>, <circle> and <path>
// (absolute M, L, H, V, C, Z) with fill, stroke, stroke-width,
// stroke-linecap and stroke-linejoin. Anything else is an error rather than
// being skipped, so the PNG cannot quietly drift away from the SVG when the
// icon is edited.
//
// Usage: morvane-drawicon INPUT.svg OUTPUT.png SIZE

#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

// Throws the message as an exception, which main catches, prints with the input's name and turns
// into exit status 1. Being noreturn, it lets callers leave out a return value on their error
// branches.
[[noreturn]] void fail(const QString& what) {
    throw std::runtime_error(what.toStdString());
}

// An absent attribute and an empty one are treated alike: the fallback is used if the caller gave
// one, otherwise the render fails. The whole text has to be a number, so a value with a unit such
// as "3px" is an error.
double number(const QXmlStreamAttributes& attrs, const char* name,
              std::optional<double> fallback = {}) {
    const QString text = attrs.value(QLatin1String(name)).toString();
    if (text.isEmpty()) {
        if (fallback) return *fallback;
        fail(QStringLiteral("missing attribute %1").arg(QLatin1String(name)));
    }
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok) fail(QStringLiteral("bad number %1=\"%2\"").arg(QLatin1String(name), text));
    return v;
}

// "none" is tested first and becomes a fully transparent colour. Other text must be something
// QColor can parse, such as a colour name or #rrggbb.
QColor paint(const QString& text) {
    if (text == QLatin1String("none")) return Qt::transparent;
    const QColor c = QColor::fromString(text);
    if (!c.isValid()) fail(QStringLiteral("bad colour \"%1\"").arg(text));
    return c;
}

// Path data: tokens are command letters and numbers; a command's coordinates
// may repeat without repeating the letter, as SVG allows.
QPainterPath parsePath(const QString& d) {
    // Each match swallows leading blanks and at most one comma, then captures one letter or one
    // number. Numbers may touch where their text makes the split clear: "10-5" gives 10 and -5,
    // and "1.5.5" gives 1.5 and .5.
    static const QRegularExpression token(
        QStringLiteral(R"(\s*,?\s*([A-Za-z]|[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?))"));
    QStringList tokens;
    qsizetype pos = 0;
    while (pos < d.size()) {
        // The match must start exactly at pos. Without the anchor the expression would search
        // ahead and silently jump over characters it doesn't know.
        const auto m = token.match(d, pos, QRegularExpression::NormalMatch,
                                   QRegularExpression::AnchorAtOffsetMatchOption);
        if (!m.hasMatch()) {
            // Only blanks are left after the last token, which is a normal end of the data.
            if (d.mid(pos).trimmed().isEmpty()) break;
            fail(QStringLiteral("bad path data near \"%1\"").arg(d.mid(pos, 12)));
        }
        tokens << m.captured(1);
        pos = m.capturedEnd(0);
    }

    QPainterPath path;
    path.setFillRule(Qt::WindingFill);  // SVG's default fill rule is nonzero
    qsizetype i = 0;
    QChar cmd;
    // Hands out the next number of the current command. Running out of tokens or meeting a letter
    // is an error, so "L 3 Z" fails on the missing y.
    auto take = [&]() {
        if (i >= tokens.size() || tokens[i][0].isLetter())
            fail(QStringLiteral("path command %1 is short of numbers").arg(cmd));
        return tokens[i++].toDouble();
    };
    while (i < tokens.size()) {
        // A letter replaces cmd; a number leaves it alone, which is how a repeated coordinate
        // group reuses the previous command.
        if (tokens[i][0].isLetter())
            cmd = tokens[i++][0];
        else if (cmd.isNull())
            fail(QStringLiteral("path data starts with a number"));
        // Taken before the command moves the point, because H keeps its y and V keeps its x.
        const QPointF at = path.currentPosition();
        switch (cmd.unicode()) {
            case 'M': {
                // x is taken in a statement of its own: C++ doesn't fix the order in which
                // function arguments are evaluated, so two take() calls in one argument list could
                // swap x and y.
                const double x = take();
                path.moveTo(x, take());
                cmd = QLatin1Char('L');  // further pairs after a moveto are linetos
                break;
            }
            case 'L': {
                const double x = take();
                path.lineTo(x, take());
                break;
            }
            case 'H':
                path.lineTo(take(), at.y());
                break;
            case 'V':
                path.lineTo(at.x(), take());
                break;
            case 'C': {
                double v[6];
                // Filling the array in a loop fixes the reading order: two control points, then
                // the end point.
                for (double& x : v) x = take();
                path.cubicTo(v[0], v[1], v[2], v[3], v[4], v[5]);
                break;
            }
            case 'Z':
                path.closeSubpath();
                // Z consumes no numbers and cmd stays Z, so a number here would send the outer
                // loop round forever without advancing i.
                if (i < tokens.size() && !tokens[i][0].isLetter())
                    fail(QStringLiteral("numbers after Z"));
                break;
            // Relative commands (lowercase letters) end here too, since the cases match capitals
            // only.
            default:
                fail(QStringLiteral("unsupported path command %1").arg(cmd));
        }
    }
    return path;
}

// Checks the attributes, builds the outline in viewBox units, then sets brush and pen and draws.
// Both brush and pen are set on every call, so nothing carries over from the previous shape.
void drawShape(QPainter& p, const QString& tag, const QXmlStreamAttributes& attrs) {
    static const QSet<QString> common = {
        QStringLiteral("fill"), QStringLiteral("stroke"), QStringLiteral("stroke-width"),
        QStringLiteral("stroke-linecap"), QStringLiteral("stroke-linejoin")};
    // Indexed by kind below: 0 for rect, 1 for circle, 2 for path. The order of the rows has to
    // match.
    static const QSet<QString> geometry[] = {
        {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("width"),
         QStringLiteral("height"), QStringLiteral("rx"), QStringLiteral("ry")},
        {QStringLiteral("cx"), QStringLiteral("cy"), QStringLiteral("r")},
        {QStringLiteral("d")}};
    // Whatever is neither rect nor circle counts as a path; render passes no other tags.
    const int kind = tag == QLatin1String("rect") ? 0 : tag == QLatin1String("circle") ? 1 : 2;
    // Runs before anything is drawn, so an attribute this program can't honour, such as transform
    // or opacity, stops the build instead of being lost.
    for (const auto& a : attrs) {
        const QString name = a.qualifiedName().toString();
        if (!common.contains(name) && !geometry[kind].contains(name))
            fail(QStringLiteral("unsupported attribute %1 on <%2>").arg(name, tag));
    }

    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    if (kind == 0) {
        const QRectF r(number(attrs, "x", 0), number(attrs, "y", 0), number(attrs, "width"),
                       number(attrs, "height"));
        // An absent rx or ry takes the other's value; both are clamped to half the side.
        const bool hasRx = attrs.hasAttribute(QLatin1String("rx"));
        const bool hasRy = attrs.hasAttribute(QLatin1String("ry"));
        // With rx="8" alone on a 40 by 12 rectangle, ry first copies 8; the clamps then leave rx
        // at min(8, 20) = 8 and ry at min(8, 6) = 6. The copy must come before the clamps, as each
        // radius has its own limit.
        double rx = hasRx ? number(attrs, "rx") : hasRy ? number(attrs, "ry") : 0;
        double ry = hasRy ? number(attrs, "ry") : rx;
        rx = qMin(rx, r.width() / 2);
        ry = qMin(ry, r.height() / 2);
        path.addRoundedRect(r, rx, ry);
    } else if (kind == 1) {
        const double r = number(attrs, "r");
        path.addEllipse(QPointF(number(attrs, "cx"), number(attrs, "cy")), r, r);
    } else {
        path = parsePath(attrs.value(QLatin1String("d")).toString());
    }

    const QString fill = attrs.value(QLatin1String("fill")).toString();
    // SVG paints a shape without a fill attribute black, so an outline-only shape has to say
    // fill="none".
    p.setBrush(paint(fill.isEmpty() ? QStringLiteral("#000000") : fill));

    const QString stroke = attrs.value(QLatin1String("stroke")).toString();
    // Unlike fill, a missing stroke means no outline.
    if (stroke.isEmpty() || stroke == QLatin1String("none")) {
        p.setPen(Qt::NoPen);
    } else {
        QPen pen(paint(stroke), number(attrs, "stroke-width", 1));
        const QString cap = attrs.value(QLatin1String("stroke-linecap")).toString();
        pen.setCapStyle(cap == QLatin1String("round")    ? Qt::RoundCap
                        : cap == QLatin1String("square") ? Qt::SquareCap
                                                         : Qt::FlatCap);
        const QString join = attrs.value(QLatin1String("stroke-linejoin")).toString();
        pen.setJoinStyle(join == QLatin1String("round")   ? Qt::RoundJoin
                         : join == QLatin1String("bevel") ? Qt::BevelJoin
                                                          : Qt::SvgMiterJoin);
        pen.setMiterLimit(4);  // SVG's default, measured the same way as Qt's
        p.setPen(pen);
    }
    p.drawPath(path);
}

void render(QFile& in, QImage& image) {
    const int size = image.width();
    // The painter lives on this stack frame, so it is finished both on return and when fail
    // throws.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QXmlStreamReader xml(&in);
    bool sawRoot = false;
    while (!xml.atEnd()) {
        // Text, comments and closing tags are passed over; only opening tags are examined.
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const QString tag = xml.name().toString();
        const QXmlStreamAttributes attrs = xml.attributes();
        if (!sawRoot) {
            if (tag != QLatin1String("svg"))
                fail(QStringLiteral("the root element is <%1>, not <svg>").arg(tag));
            // Splits on spaces alone, so "0,0,64,64" yields one part and is rejected.
            const QStringList box = attrs.value(QLatin1String("viewBox"))
                                        .toString()
                                        .split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (box.size() != 4) fail(QStringLiteral("<svg> needs a viewBox of four numbers"));
            const double w = box[2].toDouble(), h = box[3].toDouble();
            if (w <= 0 || h <= 0) fail(QStringLiteral("empty viewBox"));
            // Qt applies the last transform to a point first: it is shifted by the viewBox origin,
            // then scaled. With viewBox "-32 -32 64 64" and size 128, the point 0,0 moves to 32,32
            // and lands on pixel 64,64. The axes scale separately, so a viewBox that isn't square
            // is stretched.
            p.scale(size / w, size / h);
            p.translate(-box[0].toDouble(), -box[1].toDouble());
            sawRoot = true;
        } else if (tag == QLatin1String("title") || tag == QLatin1String("desc")) {
            // Reads on to the matching end tag, so nothing inside a title or desc is checked or
            // drawn.
            xml.skipCurrentElement();
        } else if (tag == QLatin1String("rect") || tag == QLatin1String("circle") ||
                   tag == QLatin1String("path")) {
            drawShape(p, tag, attrs);
        } else {
            fail(QStringLiteral("unsupported element <%1>").arg(tag));
        }
    }
    // atEnd() is also true after a parse error, so the loop alone can't tell a complete document
    // from a broken one.
    if (xml.hasError())
        fail(QStringLiteral("XML error at line %1: %2")
                 .arg(xml.lineNumber())
                 .arg(xml.errorString()));
    if (!sawRoot) fail(QStringLiteral("no <svg> element"));
}

}  // namespace

// Exit status 2 means bad arguments, 1 a failure to read, render or write, and 0 success.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s INPUT.svg OUTPUT.png SIZE\n", argv[0]);
        return 2;
    }
    // atoi returns 0 for text that doesn't start with a number, which the range check then
    // refuses.
    const int size = std::atoi(argv[3]);
    if (size < 1 || size > 4096) {
        std::fprintf(stderr, "%s: bad size %s\n", argv[0], argv[3]);
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    try {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, so the background must be cleared before
        // painting.
        image.fill(Qt::transparent);
        render(in, image);  // the painter is done with the image when this returns
        // Reached only after the whole SVG has rendered, so a bad input leaves an existing output
        // file as it was.
        if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], e.what());
        return 1;
    }
    return 0;
}
