// The settings file as start-up reads it: the port and board texts are the first two lines
// and nothing else, and what was read writes back and reads again unchanged.

#include <QDir>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

#include "editor/settings.h"
#include "tests/fuzz/reference.h"

namespace {

const QString& SettingsPath() {
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QString::fromLatin1(editor::kSettingsFileName));
    FUZZ_CHECK(dir.isValid(), "temporary directory");
    return path;
}

bool HasLineBreak(const QByteArray& text) {
    return text.contains('\r') || text.contains('\n') || text.contains('\x1A');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const editor::SelectorTexts texts = editor::ParseSettings(content);

    const QList<QByteArray> lines = fuzzref::SplitLines(content);
    FUZZ_CHECK(texts.port == lines.value(0), "port text is the first line");
    FUZZ_CHECK(texts.board == lines.value(1), "board text is the second line, empty if none");
    FUZZ_CHECK(!HasLineBreak(texts.port) && !HasLineBreak(texts.board), "one line each");
    FUZZ_CHECK(texts.port.size() + texts.board.size() <= content.size(), "no invented bytes");

    // Writing what was read and reading it back gives the same two texts (the reader takes
    // the two lines whole up to a bound far above what a fuzzer makes; long inputs only
    // slow the run down).
    if (texts.port.size() + texts.board.size() > 60000) return 0;
    QString error;
    FUZZ_CHECK(editor::WriteSettingsFile(SettingsPath(), texts, &error), "settings written");
    const std::optional<editor::SelectorTexts> back = editor::ReadSettingsFile(SettingsPath());
    FUZZ_CHECK(back.has_value(), "settings read back");
    FUZZ_CHECK(back->port == texts.port && back->board == texts.board, "write and read agree");
    return 0;
}
