/*
 * Turns the command line into a scale, a help flag or an error text, and passes an accepted scale
 * to Qt through the environment. Parsing changes nothing outside its result; only
 * ApplyStartOptions has an effect.
 */
#include "app/startoptions.h"

#include <QByteArray>
#include <QtGlobal>

namespace app {

namespace {

// "1.5" or "1,5" (the decimal comma many users type), within the allowed range.
std::optional<double> ReadScale(QString text) {
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double s = text.toDouble(&ok);
    if (!ok || !(s >= kMinScale && s <= kMaxScale)) return std::nullopt;
    return s;
}

}  // namespace

StartOptions ParseStartOptions(const QStringList& args) {
    StartOptions out;
    const QString scaleOption = QStringLiteral("--scale");
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            out.help = true;
            continue;
        }
        QString value;
        if (a == scaleOption) {
            if (i + 1 >= args.size()) {
                out.error = QStringLiteral("--scale needs a factor, e.g. --scale 1.5");
                return out;
            }
            // The next argument is consumed whatever it looks like, so "--scale --help" fails as a
            // bad number and does not set help.
            value = args[++i];
        } else if (a.startsWith(scaleOption + QLatin1Char('='))) {
            value = a.mid(scaleOption.size() + 1);
        } else {
            continue;
        }
        // A repeated --scale overwrites the earlier one, but the first bad value ends the parsing.
        out.scale = ReadScale(value);
        if (!out.scale) {
            out.error = QStringLiteral("--scale %1: the factor must be a number from %2 to %3")
                            .arg(value)
                            .arg(kMinScale)
                            .arg(kMaxScale);
            return out;
        }
    }
    return out;
}

QString UsageText() {
    return QStringLiteral(
        "Usage: morvane [--scale FACTOR]\n"
        "\n"
        "Morvane 3.2: program editor and bench for boards that run the Quillrune firmware.\n"
        "\n"
        "Options:\n"
        "  --scale FACTOR  draw the whole window FACTOR times larger, from 0.5 to 4\n"
        "                  (1.5 or 2 for a projector); text, controls and plots are drawn\n"
        "                  at that size, not magnified. The same as starting Morvane with\n"
        "                  the environment variable QT_SCALE_FACTOR=FACTOR. When the\n"
        "                  window would not fit the screen at that size, the largest\n"
        "                  scale at which it fits is used (in steps of 0.05), and the\n"
        "                  window's title and standard error say so.\n"
        "  -h, --help      show this text\n"
        "\n"
        "Morvane keeps its settings in Morvane.ini in the folder it is started from.\n");
}

void ApplyStartOptions(const StartOptions& options) {
    // QByteArray::number writes a decimal point in any locale, so "1,5" arrives as "1.5". Without
    // --scale, a QT_SCALE_FACTOR the user has set stays in force.
    if (options.scale) qputenv("QT_SCALE_FACTOR", QByteArray::number(*options.scale, 'g', 6));
}

}  // namespace app
