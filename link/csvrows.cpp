#include "link/csvrows.h"

#include <charconv>

namespace devlink {

namespace {

// The longest row part: an index, a time or a value, with its comma.
constexpr int kFieldChars = 48;

void AppendLineEnd(QByteArray& out, LineEnd end) {
    if (end == LineEnd::CrLf) out += '\r';
    out += '\n';
}

}  // namespace

void AppendCsvHeader(QByteArray& out, const QList<QByteArray>& columns, LineEnd end) {
    out += "index,time_ms";
    for (const QByteArray& c : columns) out += ',' + c;
    AppendLineEnd(out, end);
}

void AppendCsvRow(QByteArray& out, qint64 index, double ms,
                  std::span<const std::optional<qint32>> values, LineEnd end) {
    // std::to_chars ignores the locale and allocates nothing: a log at line rate writes
    // hundreds of thousands of rows.
    char line[kFieldChars * 3];
    char* const last = line + sizeof line;
    const auto put = [&](char* at) { out.append(line, at - line); };
    char* at = std::to_chars(line, last - 1, index).ptr;  // room for the comma
    *at++ = ',';
    if (end == LineEnd::CrLf) {
        // The plot's export has always rounded an exact half up (Qt's formatting); files
        // saved before stay byte for byte what a save writes now.
        put(at);
        out += QByteArray::number(ms, 'f', 3);
    } else {
        at = std::to_chars(at, last - 1, ms, std::chars_format::fixed, 3).ptr;
        put(at);
    }
    for (const std::optional<qint32>& value : values) {
        at = line;
        *at++ = ',';
        if (value) at = std::to_chars(at, last, *value).ptr;
        put(at);
    }
    AppendLineEnd(out, end);
}

}  // namespace devlink
