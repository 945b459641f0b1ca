/*
 * Turns text into signed 32-bit integers. StandardToInt does the parsing and answers bad text with
 * false; TextToInt turns that false into a thrown ConvertError. ParseNumber upper-cases its text,
 * then takes the throwing path, its own binary loop or a fallback of 0.
 */
#include "link/numbertext.h"

namespace devlink {

namespace {

QString ConvertMessage(const QByteArray& text) {
    return QStringLiteral("\"%1\" is an invalid integer").arg(QString::fromUtf8(text));
}

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // Above every base in use, so the caller's d >= base test rejects the character.
    return 99;
}

}  // namespace

ConvertError::ConvertError(const QByteArray& text)
    : ConvertError(OwnMessage{}, ConvertMessage(text)) {}

ConvertError::ConvertError(OwnMessage, const QString& message)
    : std::runtime_error(message.toStdString()), message_(message) {}

// *value is written only on success; on false the caller's variable keeps what it held.
bool StandardToInt(const QByteArray& text, qint32* value) {
    if (text.size() > 255) return false;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < n && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < n) {
        const char c = text[i];
        if (c == '$' || c == 'x' || c == 'X') {
            base = 16;
            ++i;
        } else if (c == '%') {
            base = 2;
            ++i;
        } else if (c == '&') {
            base = 8;
            ++i;
        } else if (c == '0' && i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
            base = 16;
            i += 2;
        }
    }
    if (i >= n) return false;
    // Decimal allows the magnitude of INT32_MIN with a sign; other bases a 32-bit pattern.
    const quint64 limit = base == 10 ? (negative ? 2147483648ULL : 2147483647ULL) : 4294967295ULL;
    // acc is within limit before each step, so even 4294967295 * 16 + 15 fits 64 bits and the
    // check sees the true value.
    quint64 acc = 0;
    for (; i < n; ++i) {
        const int d = DigitValue(text[i]);
        if (d >= base) return false;
        acc = acc * static_cast<quint64>(base) + static_cast<quint64>(d);
        if (acc > limit) return false;
    }
    quint32 pattern = static_cast<quint32>(acc);
    // Negating unsigned avoids signed overflow: for "-2147483648" the pattern 0x80000000 stays
    // itself and becomes INT32_MIN.
    if (negative) pattern = 0U - pattern;
    *value = static_cast<qint32>(pattern);
    return true;
}

qint32 TextToInt(const QByteArray& text) {
    qint32 v = 0;
    if (!StandardToInt(text, &v)) throw ConvertError(text);
    return v;
}

qint32 ParseNumber(const QByteArray& text) {
    // Only a..z change case; bytes above 127 (UTF-8) stay as they are.
    QByteArray t = text;
    for (char& c : t)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');

    // The error quotes the rewritten text: "0xzz" is reported as "$ZZ". A bare "0x" is too short
    // for this branch and ends as 0.
    if (t.size() >= 3 && t[0] == '0' && t[1] == 'X') return TextToInt("$" + t.mid(2));
    if (t.size() >= 3 && t[0] == '0' && t[1] == 'B') {
        quint32 bits = 0;
        // "0b12" gives binary 10, so 2.
        for (qsizetype i = 2; i < t.size(); ++i) bits = (bits << 1) | (t[i] == '1' ? 1U : 0U);
        return static_cast<qint32>(bits);
    }
    qint32 value = 0;
    return StandardToInt(t, &value) ? value : 0;
}

}  // namespace devlink
