#pragma once

// Small, deliberately plain re-readings of the input formats. The fuzz targets compare the
// program's readers with these, so a reader that drifts on some odd input shows up as a
// mismatch, not only as a crash.

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <optional>

// Failing property: say what and where, then abort so libFuzzer keeps the input.
#define FUZZ_CHECK(cond, what)                                                                   \
    do {                                                                                         \
        if (!(cond)) {                                                                           \
            std::fprintf(stderr, "fuzz check failed: %s (%s) at %s:%d\n", what, #cond, __FILE__, \
                         __LINE__);                                                              \
            std::abort();                                                                        \
        }                                                                                        \
    } while (false)

namespace fuzzref {

inline int DigitIn(char c, int base) {
    int d = 99;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    return d < base ? d : -1;
}

// The strict integer reading, done by counting significant digits first and only then
// computing the value, so it shares no overflow logic with the program's reader.
inline std::optional<qint32> StandardToInt(const QByteArray& text) {
    if (text.size() > 255) return std::nullopt;
    QByteArray rest = text;
    while (!rest.isEmpty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove(0, 1);
    bool negative = false;
    if (rest.startsWith('-') || rest.startsWith('+')) {
        negative = rest.front() == '-';
        rest.remove(0, 1);
    }
    int base = 10;
    if (rest.startsWith('$') || rest.startsWith('x') || rest.startsWith('X')) {
        base = 16;
        rest.remove(0, 1);
    } else if (rest.startsWith('%')) {
        base = 2;
        rest.remove(0, 1);
    } else if (rest.startsWith('&')) {
        base = 8;
        rest.remove(0, 1);
    } else if (rest.startsWith("0x") || rest.startsWith("0X")) {
        base = 16;
        rest.remove(0, 2);
    }
    if (rest.isEmpty()) return std::nullopt;
    for (char c : rest)
        if (DigitIn(c, base) < 0) return std::nullopt;

    qsizetype first = 0;
    while (first < rest.size() - 1 && rest[first] == '0') ++first;
    const QByteArray significant = rest.mid(first);
    // Widest digit strings that can still be in range: 2^32 - 1 has 32 binary, 11 octal,
    // 10 decimal and 8 hexadecimal digits.
    const int widest = base == 2 ? 32 : base == 8 ? 11 : base == 10 ? 10 : 8;
    if (significant.size() > widest) return std::nullopt;
    quint64 value = 0;
    for (char c : significant) value = value * static_cast<quint64>(base) + DigitIn(c, base);

    if (base == 10) {
        if (value > (negative ? 2147483648ULL : 2147483647ULL)) return std::nullopt;
        const qint64 signedValue =
            negative ? -static_cast<qint64>(value) : static_cast<qint64>(value);
        return static_cast<qint32>(signedValue);
    }
    if (value > 0xFFFFFFFFULL) return std::nullopt;
    quint32 pattern = static_cast<quint32>(value);
    if (negative) pattern = ~pattern + 1U;
    return static_cast<qint32>(pattern);
}

// Only a..z change; bytes above 127 stay as they are.
inline QByteArray UpperAscii(const QByteArray& text) {
    QByteArray t = text;
    for (char& c : t)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return t;
}

// The user's number reader. nullopt stands for the conversion error of the "0x" branch.
inline std::optional<qint32> ParseNumber(const QByteArray& text) {
    const QByteArray t = UpperAscii(text);
    if (t.size() >= 3 && t.startsWith("0X")) return StandardToInt("$" + t.mid(2));
    if (t.size() >= 3 && t.startsWith("0B")) {
        // Only the last 32 digits can reach the result.
        const QByteArray digits = t.mid(2).right(32);
        quint32 bits = 0;
        for (char c : digits) bits = bits * 2U + (c == '1' ? 1U : 0U);
        return static_cast<qint32>(bits);
    }
    return StandardToInt(t).value_or(0);
}

// Lines of a text file: CR LF, LF and lone CR end a line, Ctrl-Z ends the file, a final
// line end opens no further line, an empty file is one empty line.
inline QList<QByteArray> SplitLines(const QByteArray& content) {
    QByteArray text =
        content.left(content.indexOf('\x1A') < 0 ? content.size() : content.indexOf('\x1A'));
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    QList<QByteArray> lines = text.split('\n');
    if (lines.size() > 1 && lines.back().isEmpty()) lines.pop_back();
    return lines;
}

}  // namespace fuzzref
