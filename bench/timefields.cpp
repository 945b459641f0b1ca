/*
 * Parses numbers typed into time fields and converts them to milliseconds. All functions rest on
 * TimeFieldNumber, so a text that TimeFieldProblem reports is one the delays read as 0; ask it
 * first to tell that from a typed 0.
 */
#include "bench/timefields.h"

namespace bench {

std::optional<double> TimeFieldNumber(const QString& text) {
    // Parsed by hand: "." and "," are both separators whatever the system's locale.
    const QString t = text.trimmed();
    QByteArray normal;
    int i = 0;
    const int n = static_cast<int>(t.size());
    auto isDigit = [&](int k) {
        return k < n && t[k] >= QLatin1Char('0') && t[k] <= QLatin1Char('9');
    };
    if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
        normal += t[i++].toLatin1();
    // Digits on either side of the separator will do: "5," and ",5" pass, "," alone does not.
    bool digits = false;
    while (isDigit(i)) {
        normal += t[i++].toLatin1();
        digits = true;
    }
    if (i < n && (t[i] == QLatin1Char('.') || t[i] == QLatin1Char(','))) {
        normal += '.';
        ++i;
        while (isDigit(i)) {
            normal += t[i++].toLatin1();
            digits = true;
        }
    }
    if (!digits) return std::nullopt;
    if (i < n && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        normal += 'e';
        ++i;
        if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
            normal += t[i++].toLatin1();
        if (!isDigit(i)) return std::nullopt;
        while (isDigit(i)) normal += t[i++].toLatin1();
    }
    // Anything left over rejects the text: "1.2.3" stops at the second dot.
    if (i != n) return std::nullopt;
    bool ok = false;
    const double v = normal.toDouble(&ok);
    // Fails for a well-formed number too large for a double, such as "1e999".
    if (!ok) return std::nullopt;
    return v;
}

double ReadTimeField(const QString& text) {
    return TimeFieldNumber(text).value_or(0);
}

std::optional<QString> TimeFieldProblem(const QString& text, bool pressed) {
    if (TimeFieldNumber(text)) return std::nullopt;
    const QString what = text.trimmed().isEmpty() ? QStringLiteral("An empty field") : text;
    // One arg call with both texts leaves a "%2" typed by the user as it is.
    return QStringLiteral("%1 is no number: %2")
        .arg(what, pressed ? QStringLiteral("the plot did not start")
                           : QStringLiteral("a plot does not start"));
}

double RepeatDelayMs(const QString& edit21) {
    return ReadTimeField(edit21) * 1000.0;
}

double MeasDelayMs(const QString& edit10) {
    // "0,1" gives 0.1 * 20 = 2 ms between samples.
    return ReadTimeField(edit10) * 20.0;
}

}  // namespace bench
