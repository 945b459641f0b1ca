#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <exception>

#include "numbertext.h"

namespace editor {

using devlink::ConvertError;
using devlink::StandardToInt;
using devlink::TextToInt;

// The reader of numbers typed by the user or read from data files. Letters are upper-cased
// first. "0x..." (at least three characters) is strict hexadecimal and raises ConvertError
// for "$" and the rest; "0b..." is binary where every character other than "1" counts as 0
// and only the last 32 digits matter; anything else is the standard conversion, 0 when that
// finds the text invalid.
qint32 ParseNumber(const QByteArray& text);

// A label number that has no entry in the 256-entry label table. Caught wherever a
// ConvertError is: it stops the action the same way, and its message says which number
// was refused.
class LabelRangeError : public ConvertError {
  public:
    explicit LabelRangeError(qint64 label);
    qint64 label() const { return label_; }

  private:
    qint64 label_;
};

// The text to show in the error box for any error raised by this library
// (ConvertError, LabelRangeError, ...).
QString ErrorMessage(const std::exception& error);

}  // namespace editor
