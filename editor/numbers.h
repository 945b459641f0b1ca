#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <exception>

#include "link/numbertext.h"

namespace editor {

using devlink::ConvertError;
using devlink::ParseNumber;
using devlink::StandardToInt;
using devlink::TextToInt;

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
