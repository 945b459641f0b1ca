#include "numbers.h"

namespace editor {

namespace {

QString RangeText(qint64 label) {
    return QStringLiteral("Label %1 is outside 0 to 255").arg(label);
}

}  // namespace

qint32 ParseNumber(const QByteArray& text) {
    // Only a..z change case; bytes above 127 (UTF-8) stay as they are.
    QByteArray t = text;
    for (char& c : t)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');

    if (t.size() >= 3 && t[0] == '0' && t[1] == 'X') return TextToInt("$" + t.mid(2));
    if (t.size() >= 3 && t[0] == '0' && t[1] == 'B') {
        quint32 bits = 0;
        for (qsizetype i = 2; i < t.size(); ++i) bits = (bits << 1) | (t[i] == '1' ? 1U : 0U);
        return static_cast<qint32>(bits);
    }
    qint32 value = 0;
    return StandardToInt(t, &value) ? value : 0;
}

LabelRangeError::LabelRangeError(qint64 label)
    : ConvertError(OwnMessage{}, RangeText(label)), label_(label) {}

QString ErrorMessage(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

}  // namespace editor
