// Number readers over any byte string: ParseNumber, TextToInt and StandardToInt must agree
// with the plain reference reading, and fail only the way they say they fail.

#include <cstddef>
#include <cstdint>

#include "editor/numbers.h"
#include "link/numbertext.h"
#include "tests/fuzz/reference.h"

namespace {

QString InvalidMessage(const QByteArray& text) {
    return QStringLiteral("\"%1\" is an invalid integer").arg(QString::fromUtf8(text));
}

void CheckStrictReaders(const QByteArray& text) {
    const std::optional<qint32> expected = fuzzref::StandardToInt(text);

    qint32 value = 12345;
    const bool ok = devlink::StandardToInt(text, &value);
    FUZZ_CHECK(ok == expected.has_value(), "StandardToInt accepts what the reference does");
    if (ok) FUZZ_CHECK(value == *expected, "StandardToInt value");
    if (!ok) FUZZ_CHECK(value == 12345, "StandardToInt leaves the value alone when invalid");

    try {
        const qint32 v = devlink::TextToInt(text);
        FUZZ_CHECK(expected.has_value() && v == *expected, "TextToInt value");
    } catch (const devlink::ConvertError& e) {
        FUZZ_CHECK(!expected.has_value(), "TextToInt raised for a valid text");
        FUZZ_CHECK(e.message() == InvalidMessage(text), "TextToInt message names the text");
    }

    // A value that reads back must also read back from its own decimal form.
    if (ok) {
        qint32 again = 0;
        FUZZ_CHECK(devlink::StandardToInt(QByteArray::number(value), &again) && again == value,
                   "decimal form of a value reads back");
    }
}

void CheckParseNumber(const QByteArray& text) {
    const std::optional<qint32> expected = fuzzref::ParseNumber(text);
    try {
        const qint32 v = editor::ParseNumber(text);
        FUZZ_CHECK(expected.has_value() && v == *expected, "ParseNumber value");
    } catch (const devlink::ConvertError& e) {
        FUZZ_CHECK(!expected.has_value(), "ParseNumber raised where the reference gives a value");
        // Only the "0x" branch fails, and its message names "$" and the rest in upper case.
        FUZZ_CHECK(e.message() == InvalidMessage("$" + fuzzref::UpperAscii(text.mid(2))),
                   "ParseNumber message");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    CheckStrictReaders(text);
    CheckParseNumber(text);
    return 0;
}
