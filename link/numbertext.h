#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <stdexcept>

namespace devlink {

// The one conversion error of the program: raised by the strict integer reader and
// caught by the user action or timer tick that asked for the number.
class ConvertError : public std::runtime_error {
  public:
    // The text was no valid integer: "<text>" is an invalid integer.
    explicit ConvertError(const QByteArray& text);
    QString message() const { return message_; }

  protected:
    // For errors of the same kind that need their own words (a number out of range).
    struct OwnMessage {};
    ConvertError(OwnMessage, const QString& message);

  private:
    QString message_;
};

// Strict integer reading: optional blanks, sign, base prefix ($ % & x 0x), digits of the
// base to the end of the text; decimal must fit a signed 32-bit value, the other bases a
// 32-bit pattern. Returns false for any other text.
bool StandardToInt(const QByteArray& text, qint32* value);

// As above, but an invalid text raises ConvertError ("<text>" is an invalid integer).
qint32 TextToInt(const QByteArray& text);

// The reader of numbers typed by the user or read from data files. Letters are upper-cased
// first. "0x..." (at least three characters) is strict hexadecimal and raises ConvertError
// for "$" and the rest; "0b..." is binary where every character other than "1" counts as 0
// and only the last 32 digits matter; anything else is the standard conversion, 0 when that
// finds the text invalid.
qint32 ParseNumber(const QByteArray& text);

}  // namespace devlink
