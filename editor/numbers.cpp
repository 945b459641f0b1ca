/*
 * Words the refusal of a label number outside 0 to 255 and reads an exception's message back as
 * UTF-8 text.
 */
#include "editor/numbers.h"

namespace editor {

namespace {

QString RangeText(qint64 label) {
    return QStringLiteral("Label %1 is outside 0 to 255").arg(label);
}

}  // namespace

LabelRangeError::LabelRangeError(qint64 label)
    : ConvertError(OwnMessage{}, RangeText(label)), label_(label) {}

QString ErrorMessage(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

}  // namespace editor
