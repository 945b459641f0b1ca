// A sample data file as the editor opens it: split into lines, read into the 256-entry
// buffer. Entries must follow the reference reading line by line, a bad "0x" line must stop
// the load there, and what the buffer then holds must save and reload unchanged.

#include <cstddef>
#include <cstdint>

#include "editor/files.h"
#include "link/numbertext.h"
#include "tests/fuzz/reference.h"

namespace {

using Samples = std::array<quint8, 256>;

// A start pattern that no loaded value is bound to repeat, so untouched entries show.
Samples StartPattern() {
    Samples s{};
    for (size_t k = 0; k < s.size(); ++k) s[k] = static_cast<quint8>(k * 37 + 11);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QList<QByteArray> lines = editor::SplitFileLines(content);
    FUZZ_CHECK(lines == fuzzref::SplitLines(content), "line splitting");

    Samples expected = StartPattern();
    bool expectFailure = false;
    for (qsizetype k = 0; k < std::min<qsizetype>(lines.size(), 256); ++k) {
        const std::optional<qint32> v = fuzzref::ParseNumber(lines[k]);
        if (!v) {
            expectFailure = true;
            break;
        }
        expected[static_cast<size_t>(k)] = static_cast<quint8>(*v & 0xFF);
    }

    Samples samples = StartPattern();
    bool failed = false;
    try {
        editor::LoadDataLines(lines, samples);
    } catch (const devlink::ConvertError&) {
        failed = true;
    }
    FUZZ_CHECK(failed == expectFailure, "load stops exactly at a bad 0x line");
    FUZZ_CHECK(samples == expected, "entries read, kept before a failure, untouched after");

    // Read from a file in pieces ("Open" does), lines kept up to the 256th and long ones
    // shortened: the same entries and the same stop.
    editor::LineCollector collector(256, true);
    const qsizetype piece = content.isEmpty() ? 1 : 1 + static_cast<quint8>(content[0]) % 64;
    for (qsizetype i = 0; i < content.size() && !collector.done(); i += piece)
        collector.Add(content.constData() + i, std::min(piece, content.size() - i));
    Samples streamed = StartPattern();
    bool streamedFailed = false;
    try {
        editor::LoadDataLines(collector.Finish(), streamed);
    } catch (const devlink::ConvertError&) {
        streamedFailed = true;
    }
    FUZZ_CHECK(streamedFailed == failed && streamed == samples, "read in pieces reads the same");

    // Saved: 256 lines of plain decimal with CR LF, which reload to the same buffer.
    QByteArray expectedFile;
    for (const quint8 v : expected) expectedFile += QByteArray::number(v) + "\r\n";
    const QByteArray saved = editor::DataFileContent(samples);
    FUZZ_CHECK(saved == expectedFile, "entry k in decimal on line k, CR LF after each");
    const QList<QByteArray> savedLines = editor::SplitFileLines(saved);
    Samples reloaded{};
    editor::LoadDataLines(savedLines, reloaded);
    FUZZ_CHECK(reloaded == samples, "saved data reloads unchanged");
    return 0;
}
