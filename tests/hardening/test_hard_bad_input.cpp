#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QtTest>

#include <limits>

#include "app/form1.h"
#include "bench/plot.h"
#include "link/protocol.h"
#include "tests/app/fakedialogs.h"
#include "tests/hardening/hardutil.h"
#include "tests/support/linkprobe.h"
#include "tests/support/settle.h"
#include "tests/support/simboard.h"
#include "tests/support/simwindow.h"

using hard::Edit;
using hard::Find;
using testsupport::SimBoard;

namespace {

constexpr qint64 kError = std::numeric_limits<qint64>::min();

// Texts a user can type into any entry field, with what the number reader makes of them:
// a value, or kError with the message of the error box.
struct BadText {
    const char* name;
    QByteArray text;
    qint64 value;
    QString error;
    // The editor's number rules call it a number (the bench's set buttons send nothing else).
    bool number = true;
};

QString Invalid(const QByteArray& text) {
    return QStringLiteral("\"%1\" is an invalid integer").arg(QString::fromUtf8(text));
}

const QList<BadText>& BadTexts() {
    static const QList<BadText> texts = {
        {"empty", "", 0, {}, false},
        {"spaces", "   ", 0, {}, false},
        {"0x alone", "0x", 0, {}, false},
        {"0xZZ", "0xZZ", kError, Invalid("$ZZ")},
        {"0x and nine digits", "0x123456789", kError, Invalid("$123456789")},
        {"0x and 298 digits", "0x" + QByteArray(298, 'F'), kError,
         Invalid("$" + QByteArray(298, 'F'))},
        {"0b and 33 ones", "0b" + QByteArray(33, '1'), -1, {}},
        {"33 decimal ones", QByteArray(33, '1'), 0, {}, false},
        {"2147483648", "2147483648", 0, {}, false},
        {"-2147483649", "-2147483649", 0, {}, false},
        {"-2147483648", "-2147483648", -2147483648LL, {}},
        {"300 characters", QByteArray(300, '7'), 0, {}, false},
        {"trailing space", "7 ", 0, {}, false},
        {"micro sign", "\xC2\xB5", 0, {}, false},
        {"a umlaut", "\xC3\xA4", 0, {}, false},
    };
    return texts;
}

QString Hex2(qint64 v) {
    return QStringLiteral("%1").arg(v & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

// Bad text in every entry field of the window: the documented result or a clear error box,
// and nothing outside the action changes (the listing, the other fields, the board).
class TestBadInput : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { QVERIFY(win_.startSim()); }
    void init() {
        dialogs_.errors.clear();
        QVERIFY(win_.open(&dialogs_, "Pico"));
    }
    void cleanup() { win_.closeWindow(); }
    void cleanupTestCase() { win_.sim.reset(); }

    // Edit1..Edit4: the parameter is the low 8 bits of the number, the text stays as typed.
    void instructionParameter_data() {
        QTest::addColumn<int>("tag");
        QTest::addColumn<int>("edit");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("error");
        const struct {
            int tag;
            int edit;
            const char* start;
        } rows[] = {{0, 1, "0x01"}, {4, 2, "0x08"}, {8, 3, "0x10"}, {12, 4, "0x18"}};
        const char* labels[] = {"A = ", "Pout = ", "PWM1 = ", "Delay \xC2\xB5s = "};
        for (int r = 0; r < 4; ++r) {
            for (const BadText& t : BadTexts()) {
                const QByteArray line =
                    t.value == kError
                        ? QByteArray()
                        : rows[r].start + Hex2(t.value).toLatin1() + "  " + labels[r] + t.text;
                QTest::addRow("Edit%d %s", rows[r].edit, t.name)
                    << rows[r].tag << rows[r].edit << t.text << line << t.error;
            }
        }
    }
    void instructionParameter() {
        QFETCH(int, tag);
        QFETCH(int, edit);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, line);
        QFETCH(QString, error);
        Edit(win_.form.get(), edit)->setText(QString::fromUtf8(text));
        PressAndCheck(tag, line, error, {});
    }

    // Edit5/Edit6: "Label L" makes label n + 1 of the low 16 bits of Edit5; a jump takes
    // its label number as typed. Numbers outside 0..255 are refused before anything changes;
    // a label text that is no integer is inserted and stops the label resolution with its
    // error, the line staying in the listing.
    void labelNumber_data() {
        QTest::addColumn<int>("tag");
        QTest::addColumn<int>("edit");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("labelEdits");  // Edit5 and Edit6 afterwards, if changed

        const QByteArray l14 = QByteArray(14, ' ') + "L";
        auto label = [&](const char* name, const QByteArray& text, const char* n) {
            QTest::addRow("Label L, %s", name)
                << 16 << 5 << text << l14 + n + ":" << QString() << QString::fromLatin1(n);
        };
        auto refused = [&](int tag, int edit, const char* name, const QByteArray& text,
                           qint64 label) {
            QTest::addRow("tag %d, %s", tag, name)
                << tag << edit << text << QByteArray()
                << QStringLiteral("Label %1 is outside 0 to 255").arg(label) << QString();
        };
        label("empty", "", "1");
        label("spaces", "   ", "1");
        label("0x alone", "0x", "1");
        label("2147483648", "2147483648", "1");
        label("-2147483649", "-2147483649", "1");
        label("65536 wraps", "65536", "1");
        label("300 characters", QByteArray(300, '7'), "1");
        label("micro sign", "\xC2\xB5", "1");
        label("254", "254", "255");
        refused(16, 5, "-1", "-1", 65536);
        refused(16, 5, "255", "255", 256);
        refused(16, 5, "300", "300", 301);
        refused(16, 5, "65535", "65535", 65536);
        QTest::addRow("Label L, 0xZZ")
            << 16 << 5 << QByteArray("0xZZ") << QByteArray() << Invalid("$ZZ") << QString();

        // "Goto L" (Edit5) and "If A>B Goto L" (Edit6).
        const struct {
            int tag;
            int edit;
            const char* start;
            const char* mnemonic;
        } jumps[] = {{17, 5, "0x20", "Goto L"}, {20, 6, "0x23", "If A>B Goto L"}};
        for (const auto& j : jumps) {
            auto inserted = [&](const char* name, const QByteArray& text, const char* address,
                                const QString& error) {
                QTest::addRow("tag %d, %s", j.tag, name)
                    << j.tag << j.edit << text
                    << QByteArray(j.start) + address + "  " + j.mnemonic + text + ":" << error
                    << QString();
            };
            inserted("255 (fixed address)", "255", "FF", {});
            inserted("240 (fixed address)", "240", "F0", {});
            inserted("empty", "", "00", Invalid(""));
            inserted("spaces", "   ", "00", Invalid("   "));
            inserted("0x alone", "0x", "00", Invalid("0x"));
            inserted("2147483648", "2147483648", "00", Invalid("2147483648"));
            inserted("-2147483649", "-2147483649", "00", Invalid("-2147483649"));
            inserted("300 characters", QByteArray(300, '7'), "00", Invalid(QByteArray(300, '7')));
            inserted("micro sign", "\xC2\xB5", "00", Invalid("\xC2\xB5"));
            refused(j.tag, j.edit, "-1", "-1", -1);
            refused(j.tag, j.edit, "256", "256", 256);
            refused(j.tag, j.edit, "0b and 33 ones", "0b" + QByteArray(33, '1'), -1);
            QTest::addRow("tag %d, 0xZZ", j.tag) << j.tag << j.edit << QByteArray("0xZZ")
                                                 << QByteArray() << Invalid("$ZZ") << QString();
        }
    }
    void labelNumber() {
        QFETCH(int, tag);
        QFETCH(int, edit);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, line);
        QFETCH(QString, error);
        QFETCH(QString, labelEdits);
        Edit(win_.form.get(), edit)->setText(QString::fromUtf8(text));
        QStringList changing;
        if (!labelEdits.isEmpty()) changing << QStringLiteral("Edit5") << QStringLiteral("Edit6");
        PressAndCheck(tag, line, error, changing);
        if (!labelEdits.isEmpty()) {
            QCOMPARE(Edit(win_.form.get(), 5)->text(), labelEdits);
            QCOMPARE(Edit(win_.form.get(), 6)->text(), labelEdits);
        }
    }

    // Edit7: the remark is taken as typed, whatever it holds.
    void remark_data() {
        QTest::addColumn<QByteArray>("text");
        for (const BadText& t : BadTexts()) QTest::newRow(t.name) << t.text;
    }
    void remark() {
        QFETCH(QByteArray, text);
        Edit(win_.form.get(), 7)->setText(QString::fromUtf8(text));
        PressAndCheck(57, QByteArray(14, ' ') + "Rem " + text, {}, {});
    }

    // Edit9 and Enter: the number and CR go to the board; bad text sends nothing, silently.
    void terminalEntry_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("sent");
        for (const BadText& t : BadTexts()) {
            QTest::newRow(t.name) << t.text
                                  << (t.value == kError ? QByteArray()
                                                        : QByteArray::number(t.value) + "\r");
        }
    }
    void terminalEntry() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, sent);
        auto* edit9 = Edit(win_.form.get(), 9);
        edit9->setText(QString::fromUtf8(text));
        const auto before = Snapshot();
        QCOMPARE(SentDuring([edit9] { QTest::keyClick(edit9, Qt::Key_Return); }), sent);
        QCOMPARE(Snapshot(), before);
        QVERIFY2(dialogs_.errors.isEmpty(), qPrintable(dialogs_.errors.join('|')));
    }

    // The ten set buttons of the bench: letter, value unreduced, CR; text that is no number
    // sends nothing, an invalid "0x" text also shows its error.
    void setButton_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("edit");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("error");
        const struct {
            int button;
            int edit;
            char letter;
        } buttons[] = {{77, 11, 'R'}, {78, 12, 'S'}, {79, 13, 'T'}, {80, 14, 'U'}, {86, 15, 'L'},
                       {87, 16, 'K'}, {88, 17, 'M'}, {89, 18, 'N'}, {90, 19, 'O'}, {91, 20, 'P'}};
        for (const auto& b : buttons) {
            for (const BadText& t : BadTexts()) {
                const QByteArray sent =
                    t.value == kError || !t.number
                        ? QByteArray()
                        : QByteArray(1, b.letter) + QByteArray::number(t.value) + "\r";
                QTest::addRow("Button%d %s", b.button, t.name)
                    << b.button << b.edit << t.text << sent << t.error;
            }
        }
    }
    void setButton() {
        QFETCH(int, button);
        QFETCH(int, edit);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, sent);
        QFETCH(QString, error);
        win_.form->MenuItem2Click();
        Find<QTimer>(win_.form.get(), "Timer2")->stop();  // no poll traffic in between
        Edit(win_.form.get(), edit)->setText(QString::fromUtf8(text));
        const auto before = Snapshot();
        auto* b = Find<QPushButton>(win_.form.get(), QStringLiteral("Button%1").arg(button));
        QCOMPARE(SentDuring([b] { b->click(); }), sent);
        QCOMPARE(Snapshot(), before);
        QCOMPARE(dialogs_.errors, error.isNull() ? QStringList() : QStringList{error});
    }

    // Edit21 (repeat time) and Edit10 (seconds per division): any number runs a plot that
    // a view switch ends, without an error box; text that is no number starts none, and the
    // plot status says why.
    void plotTimeField_data() {
        QTest::addColumn<int>("edit");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("runs");
        const struct {
            const char* name;
            QByteArray text;
            bool runs;
        } texts[] = {
            {"empty", "", false},
            {"spaces", "   ", false},
            {"letters", "abc", false},
            {"two separators", "1,2,3", false},
            {"minus one", "-1", true},
            {"huge", "1e300", true},
            {"huge negative", "-1e300", true},
            {"beyond double", "1e999", false},
            {"2147483648", "2147483648", true},
            {"300 digits", QByteArray(300, '9'), true},
            {"micro sign", "\xC2\xB5", false},
        };
        for (int edit : {21, 10}) {
            for (const auto& t : texts)
                QTest::addRow("Edit%d %s", edit, t.name) << edit << t.text << t.runs;
        }
    }
    void plotTimeField() {
        QFETCH(int, edit);
        QFETCH(QByteArray, text);
        QFETCH(bool, runs);
        win_.form->MenuItem2Click();
        // The other field as fast as it goes: no repeat wait, no pacing.
        Edit(win_.form.get(), 21)->setText(QStringLiteral("0"));
        Edit(win_.form.get(), 10)->setText(QStringLiteral("0"));
        Edit(win_.form.get(), edit)->setText(QString::fromUtf8(text));
        // No poll traffic in between: an "E" the board gets is the plot's.
        Find<QTimer>(win_.form.get(), "Timer2")->stop();
        auto before = Snapshot();
        if (!runs) {
            QCOMPARE(SentDuring([this] { win_.form->plot().RunPlot(bench::PlotMode::AD0); }),
                     QByteArray());
            QVERIFY2(dialogs_.errors.isEmpty(), qPrintable(dialogs_.errors.join('|')));
            QVERIFY(Find<QLabel>(win_.form.get(), "LabelPlotStatus")
                        ->text()
                        .endsWith(QStringLiteral(" is no number: the plot did not start")));
            QCOMPARE(Snapshot(), before);
            return;
        }
        SentDuring([] {});  // the earlier rows' bytes have all come: the next "E" is new
        const qsizetype sentBefore = win_.sim->received().size();
        QElapsedTimer took;
        took.start();
        win_.form->plot().RunPlot(bench::PlotMode::AD0);
        // The plot runs on the link while the window goes on; the view switch ends it, once
        // the board has the plot's first query.
        QTRY_VERIFY_WITH_TIMEOUT(win_.sim->received().mid(sentBefore).contains('E'), 5000);
        win_.form->MenuItem1Click();
        QTRY_VERIFY_WITH_TIMEOUT(!win_.form->client().Busy(), 10000);
        QVERIFY2(took.elapsed() < 10000, qPrintable(QString::number(took.elapsed())));
        testsupport::Settle(win_.form.get());
        QVERIFY(testsupport::LinkOf(win_.form).waiter().PlotStop());
        QVERIFY(win_.sim->waitForReceived(sentBefore + 1, 5000));
        QVERIFY(win_.sim->received().mid(sentBefore).contains('E'));
        QVERIFY2(dialogs_.errors.isEmpty(), qPrintable(dialogs_.errors.join('|')));
        // The terminal line may show what the board sent after the view switch.
        auto after = Snapshot();
        before.remove(QStringLiteral("Edit8"));
        after.remove(QStringLiteral("Edit8"));
        QCOMPARE(after, before);
        // The window goes on: the next plot with sane fields runs one pass and ends.
        Edit(win_.form.get(), 21)->setText(QStringLiteral("0"));
        Edit(win_.form.get(), 10)->setText(QStringLiteral("0"));
        win_.form->MenuItem2Click();
        win_.form->plot().RunPlot(bench::PlotMode::AD0);
        QTRY_VERIFY_WITH_TIMEOUT(!win_.form->client().Busy(), 10000);
        QVERIFY(testsupport::LinkOf(win_.form).waiter().PlotStop());
    }

    // The port selector: any text that names no port gives "COM error" and no box; the
    // board selector: an unknown board still opens the port and applies no profile.
    void selectors_data() {
        QTest::addColumn<int>("combo");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("opens");
        const QList<QPair<const char*, QByteArray>> texts = {
            {"empty", ""},
            {"spaces", "   "},
            {"no colon", "COM4"},
            {"COM0:", "COM0:"},
            {"COM99:", "COM99:"},
            {"missing path", "/nonexistent/tty:"},
            {"not a tty", "/dev/null:"},
            {"a folder", "/tmp:"},
            {"300 characters", QByteArray(300, 'C') + ":"},
            {"micro sign", "\xC2\xB5:"},
            {"a umlaut", "\xC3\xA4"},
        };
        for (const auto& [name, text] : texts) {
            QTest::addRow("port %s", name) << 2 << text << false;
            QTest::addRow("board %s", name) << 1 << text << true;
        }
    }
    void selectors() {
        QFETCH(int, combo);
        QFETCH(QByteArray, text);
        QFETCH(bool, opens);
        auto* box = Find<QComboBox>(win_.form.get(), QStringLiteral("ComboBox%1").arg(combo));
        auto before = Snapshot();
        box->setCurrentText(QString::fromUtf8(text));
        testsupport::Settle(win_.form.get());  // the reopening and what it announced
        QCOMPARE(Edit(win_.form.get(), 8)->text(),
                 opens ? QStringLiteral("COM open") : QStringLiteral("COM error"));
        QCOMPARE(testsupport::LinkOf(win_.form).status().PortOpen(), opens);
        QVERIFY2(dialogs_.errors.isEmpty(), qPrintable(dialogs_.errors.join('|')));
        // The bench view applies the profile: an unknown board changes none of its controls.
        win_.form->MenuItem2Click();
        auto after = Snapshot();
        for (const char* key : {"ComboBox1", "ComboBox2", "Edit8"}) {
            before.remove(QString::fromLatin1(key));
            after.remove(QString::fromLatin1(key));
        }
        QCOMPARE(after, before);
        // Back to the board: the port opens again.
        Find<QComboBox>(win_.form.get(), "ComboBox1")->setCurrentText(QStringLiteral("Pico"));
        Find<QComboBox>(win_.form.get(), "ComboBox2")
            ->setCurrentText(QString::fromUtf8(win_.sim->portText()));
        testsupport::Settle(win_.form.get());
        QCOMPARE(Edit(win_.form.get(), 8)->text(), QStringLiteral("COM open"));
        QVERIFY(testsupport::LinkOf(win_.form).status().PortOpen());
    }

  private:
    // The texts of every entry field, selector and label, and the listing.
    QMap<QString, QString> Snapshot() {
        QMap<QString, QString> s;
        for (int i = 1; i <= 21; ++i)
            s[QStringLiteral("Edit%1").arg(i)] = Edit(win_.form.get(), i)->text();
        for (int i = 1; i <= 14; ++i) {
            const QString name = QStringLiteral("Label%1").arg(i);
            s[name] = Find<QLabel>(win_.form.get(), name)->text();
        }
        for (int i = 1; i <= 2; ++i) {
            const QString name = QStringLiteral("ComboBox%1").arg(i);
            s[name] = Find<QComboBox>(win_.form.get(), name)->currentText();
        }
        s[QStringLiteral("listing")] = QString::fromUtf8(win_.form->listing().lines().join('\n'));
        return s;
    }

    // The bytes the board received during action: "Stop" ("I") is sent after it as an end
    // mark, so "nothing" is seen without waiting for a time-out.
    QByteArray SentDuring(const std::function<void()>& action) {
        const qsizetype before = win_.sim->received().size();
        action();
        Find<QPushButton>(win_.form.get(), "Button64")->click();
        QDeadlineTimer deadline(5000);
        QByteArray got = win_.sim->received().mid(before);
        while (!got.endsWith('I') && !deadline.hasExpired()) {
            QThread::msleep(5);
            got = win_.sim->received().mid(before);
        }
        if (!got.endsWith('I')) return "no end mark";
        got.chop(1);
        return got;
    }

    // An instruction press: on success exactly `line` is inserted above the end marker; on
    // an error the box shows `error` and the listing holds `line` if the press inserted it
    // before the error, or is unchanged. The fields other than `changing`, the labels and
    // the board see nothing.
    void PressAndCheck(int tag, const QByteArray& line, const QString& error,
                       const QStringList& changing) {
        auto before = Snapshot();
        const QList<QByteArray> lines = win_.form->listing().lines();
        const QByteArray sent = SentDuring([this, tag] {
            Find<QPushButton>(win_.form.get(), QStringLiteral("Button%1").arg(tag + 1))->click();
        });
        QCOMPARE(sent, QByteArray());
        QCOMPARE(dialogs_.errors, error.isNull() ? QStringList() : QStringList{error});
        QList<QByteArray> want = lines;
        if (!line.isNull()) want.insert(want.size() - 1, line);
        QCOMPARE(win_.form->listing().lines(), want);
        QCOMPARE(win_.form->listing().selected(), int(want.size()) - 1);
        auto after = Snapshot();
        for (const QString& key : changing + QStringList{QStringLiteral("listing")}) {
            before.remove(key);
            after.remove(key);
        }
        QCOMPARE(after, before);
    }

    testsupport::SimWindow win_;
    FakeDialogs dialogs_;
};

QTEST_MAIN(TestBadInput)
#include "test_hard_bad_input.moc"
