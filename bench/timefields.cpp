/*
 * Reads the times typed into the panel's fields and converts them to milliseconds, with text that
 * is not a number counting as 0.
 */
#include "bench/timefields.h"

namespace bench {

double ReadTimeField(const QString& text) {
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
    // One flag covers both sides of the separator, so ",5" and "5," pass but a lone "," does not.
    if (!digits) return 0;
    if (i < n && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        normal += 'e';
        ++i;
        if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
            normal += t[i++].toLatin1();
        if (!isDigit(i)) return 0;
        while (isDigit(i)) normal += t[i++].toLatin1();
    }
    // Left-over text voids the whole field: "1,5s" gives 0, not 1.5.
    if (i != n) return 0;
    bool ok = false;
    const double v = normal.toDouble(&ok);
    // A number too large for a double, such as 1e999, also ends as 0; a negative one is returned
    // as it is.
    return ok ? v : 0;
}

double RepeatDelayMs(const QString& edit21) {
    return ReadTimeField(edit21) * 1000.0;
}

double MeasDelayMs(const QString& edit10) {
    return ReadTimeField(edit10) * 20.0;
}

}  // namespace bench
