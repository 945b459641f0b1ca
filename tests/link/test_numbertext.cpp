/*
 * Pins down which texts TextToInt turns into a 32-bit integer and which make it throw
 * ConvertError. Qt Test fills a table from the slot ending in _data and then runs the matching
 * test once for each row. A last test fixes the exact wording of the error.
 */
#include <QtTest>

#include "link/numbertext.h"

using devlink::ConvertError;
using devlink::TextToInt;

class TestNumberText : public QObject {
    Q_OBJECT
  private slots:
    // A prefix picks the base, and a sign may stand before it: "&17" is 1*8 + 7 = 15, and "-0x10"
    // is -16.
    void valid_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint32>("value");
        QTest::newRow("decimal") << QByteArray("255") << 255;
        QTest::newRow("leading blanks") << QByteArray(" \t7") << 7;
        QTest::newRow("plus") << QByteArray("+7") << 7;
        QTest::newRow("minus") << QByteArray("-5") << -5;
        QTest::newRow("dollar hex") << QByteArray("$FF") << 255;
        QTest::newRow("percent binary") << QByteArray("%101") << 5;
        QTest::newRow("ampersand octal") << QByteArray("&17") << 15;
        QTest::newRow("x hex") << QByteArray("x1F") << 31;
        QTest::newRow("0x hex lower") << QByteArray("0x1f") << 31;
        QTest::newRow("signed 0x") << QByteArray("-0x10") << -16;
        // Eight hex digits fill all 32 bits and are taken as a bit pattern, so the top bit makes
        // the result negative; a decimal 2147483648 is rejected instead.
        QTest::newRow("hex pattern -1") << QByteArray("$FFFFFFFF") << -1;
        QTest::newRow("int max") << QByteArray("2147483647") << 2147483647;
        QTest::newRow("int min") << QByteArray("-2147483648") << qint32(-2147483647 - 1);
        QTest::newRow("leading zeros") << QByteArray("000012") << 12;
        // Pairs with the 256-character row below: both texts amount to 9, so only the length
        // decides.
        QTest::newRow("255 characters") << (QByteArray(254, '0') + "9") << 9;
    }
    void valid() {
        QFETCH(QByteArray, text);
        QFETCH(qint32, value);
        QCOMPARE(TextToInt(text), value);
    }

    void invalid_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("blank") << QByteArray("  ");
        // Blanks are accepted in front of the number but not after it.
        QTest::newRow("trailing space") << QByteArray("7 ");
        QTest::newRow("letters") << QByteArray("abc");
        QTest::newRow("hex digits without prefix") << QByteArray("1F");
        QTest::newRow("int max + 1") << QByteArray("2147483648");
        QTest::newRow("below int min") << QByteArray("-2147483649");
        QTest::newRow("nine hex digits") << QByteArray("$123456789");
        QTest::newRow("sign only") << QByteArray("-");
        QTest::newRow("prefix only") << QByteArray("$");
        QTest::newRow("bad binary digit") << QByteArray("%102");
        QTest::newRow("256 characters") << (QByteArray(255, '0') + "9");
        QTest::newRow("non-ascii") << QByteArray("1\xc2\xb5");
    }
    void invalid() {
        QFETCH(QByteArray, text);
        QVERIFY_THROWS_EXCEPTION(ConvertError, TextToInt(text));
    }

    void message() {
        try {
            TextToInt("abc");
            // Reached only if the call returns normally; without it a missing throw would pass
            // unnoticed.
            QFAIL("no error raised");
        } catch (const ConvertError& e) {
            QCOMPARE(e.message(), QStringLiteral("\"abc\" is an invalid integer"));
        }
    }
};

QTEST_APPLESS_MAIN(TestNumberText)
#include "test_numbertext.moc"
