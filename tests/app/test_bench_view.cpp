#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <utility>

#include "app/form1.h"
#include "app/listingmodel.h"
#include "bench/plot.h"
#include "bench/scales.h"
#include "bench/waveform.h"
#include "link/protocol.h"
#include "link/serialport.h"
#include "tests/app/fakedialogs.h"
#include "tests/support/findcontrol.h"
#include "tests/support/linkprobe.h"
#include "tests/support/listrows.h"
#include "tests/support/samples.h"
#include "tests/support/settle.h"
#include "tests/support/simboard.h"
#include "tests/support/simwindow.h"

using testsupport::SimBoard;

namespace {

using testsupport::Find;

QString LabelText(QObject* root, int n) {
    return Find<QLabel>(root, QStringLiteral("Label%1").arg(n))->text();
}

// The columns of an image that hold ink (anything but the white background).
std::pair<int, int> InkColumns(const QImage& image) {
    int first = image.width();
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) != QColor(Qt::white)) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    return {first, last};
}

// Labels 1 to 14 whose text does not show whole with a free column after it: the text is
// drawn again on a label wider by far, and its ink must end before the real label's last
// column. Empty when all show whole.
QStringList CutLabels(QWidget* root) {
    QStringList cut;
    for (int n = 1; n <= 14; ++n) {
        auto* label = Find<QLabel>(root, QStringLiteral("Label%1").arg(n));
        QLabel wide(label->text());
        wide.setFont(label->font());
        wide.setAlignment(label->alignment());
        QPalette white = wide.palette();
        white.setColor(QPalette::Window, Qt::white);
        wide.setPalette(white);
        wide.resize(label->width() + 200, label->height());
        const auto [first, last] = InkColumns(wide.grab().toImage());
        if (first < 0 || last >= label->width() - 1) {
            cut << QStringLiteral("Label%1 \"%2\" is %3 wide, ink %4..%5")
                       .arg(n)
                       .arg(label->text())
                       .arg(label->width())
                       .arg(first)
                       .arg(last);
        }
    }
    return cut;
}

}  // namespace

// The bench in the real window against the simulated board: what the board receives and
// what the controls show.
class TestBenchView : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QVERIFY(win_.startSim());
    }
    void cleanup() {
        win_.closeWindow();
        win_.sim.reset();
        QLocale::setDefault(QLocale::c());
    }

    void profileAtStartUp_data() {
        QTest::addColumn<QByteArray>("board");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("label11");
        QTest::addColumn<QString>("label12");
        QTest::addColumn<bool>("bar3Enabled");
        QTest::newRow("Pico") << QByteArray("Pico") << QByteArray() << "3,3 V"
                              << "1 kHz" << false;
        QTest::newRow("Nano") << QByteArray("Nano") << QByteArray("V2\r") << "VDD"
                              << "490 Hz" << true;
        QTest::newRow("Tiny") << QByteArray("Tiny") << QByteArray("V5\rW3\r") << "2,5 V"
                              << "1,2 kHz" << true;
        QTest::newRow("CH32") << QByteArray("CH32") << QByteArray("V1\r") << "VDD"
                              << "187,5 kHz" << false;
    }
    void profileAtStartUp() {
        QFETCH(QByteArray, board);
        QFETCH(QByteArray, sent);
        QFETCH(QString, label11);
        QFETCH(QString, label12);
        QFETCH(bool, bar3Enabled);
        Start(board);
        // A marker after start-up: once it is in, everything start-up sent is in too.
        testsupport::SessionOf(win_.form).Post(devlink::Request::Command, [](devlink::Link& l) {
            devlink::SendControl(l.port(), devlink::Control::Stop);
        });
        QVERIFY(win_.sim->waitForReceived(sent.size() + 1, 2000));
        QCOMPARE(win_.sim->received(), sent + "I");
        QCOMPARE(LabelText(win_.form.get(), 11), label11);
        QCOMPARE(LabelText(win_.form.get(), 12), label12);
        QCOMPARE(Bar(3)->isEnabled(), bar3Enabled);
    }

    // Each board's two bars through every position, under both decimal separators: the set
    // command the board receives for each move and the label the user reads after it. The
    // bars start where the board's profile puts them and end at its last position; a bar
    // the board has no use for is disabled and moving it sends nothing.
    void barsAtEveryPosition_data() {
        QTest::addColumn<QByteArray>("board");
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<int>("start4");
        // The profile's own text at start-up, fixed whatever the separator.
        QTest::addColumn<QString>("startLabel12");
        QTest::addColumn<QByteArrayList>("sent4");  // one per position
        QTest::addColumn<QStringList>("labels4");
        QTest::addColumn<int>("start3");  // -1: disabled
        QTest::addColumn<QByteArrayList>("sent3");
        QTest::addColumn<QStringList>("labels3");
        const QByteArrayList picoSent{"V250\r", "V166\r", "V125\r", "V100\r", "V50\r", "V25\r",
                                      "V20\r",  "V10\r",  "V5\r",   "V2\r",   "V1\r"};
        const QStringList picoLabels{"1 kHz",    "1,5 kHz", "2 kHz",  "2,5 kHz", "5 kHz",  "10 kHz",
                                     "12,5 kHz", "25 kHz",  "50 kHz", "125 kHz", "250 kHz"};
        const QByteArrayList ch32Sent{"V187\r", "V125\r", "V93\r", "V75\r", "V38\r", "V18\r",
                                      "V15\r",  "V7\r",   "V3\r",  "V2\r",  "V1\r"};
        const QStringList ch32Labels{"1 kHz",    "1,5 kHz",  "2 kHz",    "2,5 kHz",
                                     "4,9 kHz",  "10,4 kHz", "12,5 kHz", "26,8 kHz",
                                     "62,5 kHz", "93,8 kHz", "187,5 kHz"};
        // Fixed texts: the same under either separator.
        const QByteArrayList nanoSent4{"V0\r", "V1\r", "V2\r", "V3\r", "V4\r"};
        const QStringList nanoLabels4{"30 Hz", "120 Hz", "490 Hz", "3,9 kHz", "31 kHz"};
        const QByteArrayList nanoSent3{"W0\r", "W1\r", "W2\r"};
        const QStringList nanoLabels3{"1,1 V", "Ext", "VDD"};
        // The Tiny's frequency rises to the right: position p sends index 7 - p.
        const QByteArrayList tinySent4{"V7\r", "V6\r", "V5\r", "V4\r",
                                       "V3\r", "V2\r", "V1\r", "V0\r"};
        const QStringList tinyLabels4{"76 Hz",   "305 Hz",   "1.2 kHz",  "4.9 kHz",
                                      "9.8 kHz", "19.5 kHz", "39.1 kHz", "78.1 kHz"};
        const QByteArrayList tinySent3{"W0\r", "W1\r", "W2\r", "W3\r", "W4\r", "W5\r"};
        const QStringList tinyLabels3{"0,55 V", "1,1 V", "1,5 V", "2,5 V", "4,3 V", "VDD"};

        const auto dotted = [](QStringList labels) {
            for (QString& l : labels) l.replace(QLatin1Char(','), QLatin1Char('.'));
            return labels;
        };
        const struct {
            const char* name;
            QLocale locale;
            bool dot;
        } locales[] = {{"comma", QLocale(QLocale::German, QLocale::Germany), false},
                       {"dot", QLocale(QLocale::English, QLocale::UnitedStates), true}};
        for (const auto& l : locales) {
            QTest::addRow("Pico, %s", l.name)
                << QByteArray("Pico") << l.locale << 0 << "1 kHz" << picoSent
                << (l.dot ? dotted(picoLabels) : picoLabels) << -1 << QByteArrayList()
                << QStringList();
            QTest::addRow("CH32, %s", l.name)
                << QByteArray("CH32") << l.locale << 10 << "187,5 kHz" << ch32Sent
                << (l.dot ? dotted(ch32Labels) : ch32Labels) << -1 << QByteArrayList()
                << QStringList();
            QTest::addRow("Nano, %s", l.name)
                << QByteArray("Nano") << l.locale << 2 << "490 Hz" << nanoSent4 << nanoLabels4 << 2
                << nanoSent3 << nanoLabels3;
            QTest::addRow("Tiny, %s", l.name)
                << QByteArray("Tiny") << l.locale << 2 << "1,2 kHz" << tinySent4 << tinyLabels4 << 3
                << tinySent3 << tinyLabels3;
        }
    }
    void barsAtEveryPosition() {
        QFETCH(QByteArray, board);
        QFETCH(QLocale, locale);
        QFETCH(int, start4);
        QFETCH(QString, startLabel12);
        QFETCH(QByteArrayList, sent4);
        QFETCH(QStringList, labels4);
        QFETCH(int, start3);
        QFETCH(QByteArrayList, sent3);
        QFETCH(QStringList, labels3);
        QLocale::setDefault(locale);
        Start(board);
        QCOMPARE(Bar(4)->value(), start4);
        QCOMPARE(LabelText(win_.form.get(), 12), startLabel12);
        QCOMPARE(Bar(3)->isEnabled(), start3 >= 0);
        const QString label11 = LabelText(win_.form.get(), 11);
        if (start3 >= 0) {
            QCOMPARE(Bar(3)->value(), start3);
            QCOMPARE(label11, labels3[start3]);
        }
        testsupport::SessionOf(win_.form).Post(devlink::Request::Command, [](devlink::Link& l) {
            devlink::SendControl(l.port(), devlink::Control::Stop);
        });  // a marker: what start-up sent is in before it
        QTRY_VERIFY(win_.sim->received().endsWith('I'));
        const qsizetype before = win_.sim->received().size();

        QByteArray want;
        const auto sweep = [&](int bar, int label, const QByteArrayList& sent,
                               const QStringList& labels) {
            for (int p = 0; p < labels.size(); ++p) {
                if (Bar(bar)->value() != p) want += sent[p];  // only a move sends
                Bar(bar)->setValue(p);
                QCOMPARE(LabelText(win_.form.get(), label), labels[p]);
            }
            // The last position is the end of the bar: one more step sends nothing.
            Bar(bar)->setValue(int(labels.size()));
            QCOMPARE(Bar(bar)->value(), int(labels.size()) - 1);
        };
        sweep(4, 12, sent4, labels4);
        if (QTest::currentTestFailed()) return;
        if (start3 >= 0) {
            sweep(3, 11, sent3, labels3);
            if (QTest::currentTestFailed()) return;
        } else {
            for (int p = Bar(3)->minimum(); p <= Bar(3)->maximum(); ++p) Bar(3)->setValue(p);
            QCOMPARE(LabelText(win_.form.get(), 11), label11);
        }
        testsupport::SessionOf(win_.form).Post(devlink::Request::Command, [](devlink::Link& l) {
            devlink::SendControl(l.port(), devlink::Control::Stop);
        });
        QVERIFY(win_.sim->waitForReceived(before + want.size() + 1, 2000));
        QCOMPARE(win_.sim->received().mid(before), want + "I");
    }

    // A lowered maximum pulls the position down and runs the change handler like a move.
    void picoAtNineSwitchedToTiny() {
        Start("Pico");
        Bar(4)->setValue(9);
        Find<QComboBox>(win_.form.get(), "ComboBox1")->setCurrentText(QStringLiteral("Tiny"));
        win_.form->MenuItem2Click();
        QVERIFY(win_.sim->waitForReceived(10, 2000));
        QVERIFY2(win_.sim->received().startsWith("V2\rV0\rV5\rW3\r"),
                 win_.sim->received().constData());
        QCOMPARE(LabelText(win_.form.get(), 12), QStringLiteral("1,2 kHz"));
    }

    void frequencyLabelsFollowTheLocale() {
        Start("Pico");
        Bar(4)->setValue(1);
        QCOMPARE(LabelText(win_.form.get(), 12), QStringLiteral("1,5 kHz"));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Bar(4)->setValue(9);
        QCOMPARE(LabelText(win_.form.get(), 12), QStringLiteral("125 kHz"));
        Bar(4)->setValue(1);
        QCOMPARE(LabelText(win_.form.get(), 12), QStringLiteral("1.5 kHz"));
        QCOMPARE(LabelText(win_.form.get(), 11), QStringLiteral("3,3 V"));
    }

    void tinySweepSendsOneCommandPerMove() {
        Start("Tiny");
        Bar(4)->setValue(0);
        testsupport::SessionOf(win_.form).Post(devlink::Request::Command, [](devlink::Link& l) {
            devlink::SendControl(l.port(), devlink::Control::Stop);
        });  // a marker: what came before it is in
        QTRY_VERIFY(win_.sim->received().endsWith('I'));
        const qsizetype before = win_.sim->received().size();
        for (int p = 1; p <= 7; ++p) Bar(4)->setValue(p);
        QVERIFY(win_.sim->waitForReceived(before + 21, 2000));
        QCOMPARE(win_.sim->received().mid(before), QByteArray("V6\rV5\rV4\rV3\rV2\rV1\rV0\r"));
        QCOMPARE(LabelText(win_.form.get(), 12), QStringLiteral("78.1 kHz"));
    }

    // Every text the bench's labels take (each position of both profile bars, the PWM
    // sliders at their top, a poll of the largest values) shows whole, and the labels keep
    // their places.
    void labelsShowTheirWholeText_data() {
        QTest::addColumn<QByteArray>("board");
        for (const char* board : {"Pico", "Nano", "Tiny", "CH32"})
            QTest::newRow(board) << QByteArray(board);
    }
    void labelsShowTheirWholeText() {
        QFETCH(QByteArray, board);
        Start(board);
        win_.form->MenuItem2Click();
        QList<QPoint> places;
        for (int n = 1; n <= 14; ++n)
            places << Find<QLabel>(win_.form.get(), QStringLiteral("Label%1").arg(n))->pos();
        // Each cut text once, with the step that showed it first.
        QStringList cut;
        QSet<QString> seen;
        const auto check = [&](const QString& when) {
            for (const QString& c : CutLabels(win_.form.get())) {
                if (!seen.contains(c)) cut << when + QStringLiteral(": ") + c;
                seen.insert(c);
            }
        };
        check(QStringLiteral("start"));
        for (int bar : {4, 3}) {
            for (int p = 0; p <= Bar(bar)->maximum(); ++p) {
                Bar(bar)->setValue(p);
                check(QStringLiteral("ScrollBar%1 at %2").arg(bar).arg(p));
            }
        }
        Bar(1)->setValue(255);
        Bar(2)->setValue(255);
        for (const char* key : {"a", "b", "c", "d", "ad0", "ad1", "ad2", "pin"})
            QCOMPARE(win_.sim->control(QByteArray("set ") + key + " 255"), QByteArray("ok"));
        // The slider commands go first: a poll tick while the link is busy is skipped.
        testsupport::Settle(win_.form.get());
        win_.form->bench().Timer2Timer();
        testsupport::Settle(win_.form.get());
        QTRY_COMPARE(LabelText(win_.form.get(), 6), QStringLiteral("AD0=255"));
        check(QStringLiteral("sliders and poll"));
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
        for (int n = 1; n <= 14; ++n) {
            QCOMPARE(Find<QLabel>(win_.form.get(), QStringLiteral("Label%1").arg(n))->pos(),
                     places[n - 1]);
        }
    }

    void pollShowsTheBoardsValues() {
        Start("Nano");
        win_.sim->control("set a 5");
        win_.sim->control("set ad0 200");
        win_.sim->control("set ad1 17");
        win_.sim->control("set pin 170");
        // The start-up's requests are done first: a poll tick while the link is busy is skipped.
        testsupport::Settle(win_.form.get());
        const qsizetype before = win_.sim->received().size();
        win_.form->bench().Timer2Timer();
        testsupport::Settle(win_.form.get());
        QCOMPARE(LabelText(win_.form.get(), 1), QStringLiteral("A=5"));
        QCOMPARE(LabelText(win_.form.get(), 6), QStringLiteral("AD0=200"));
        QCOMPARE(LabelText(win_.form.get(), 7), QStringLiteral("AD1=17"));
        QCOMPARE(LabelText(win_.form.get(), 5), QStringLiteral("Pin=170"));
        QCOMPARE(LabelText(win_.form.get(), 2), QStringLiteral("B=0"));
        QVERIFY(win_.sim->waitForReceived(before + 8, 2000));
        QCOMPARE(win_.sim->received().mid(before), QByteArray("ABCDEFGH"));
    }

    void setButtonsAndSliders() {
        Start("Pico");
        const struct {
            int edit;
            const char* text;
            int button;
        } presses[] = {{15, "0x0F", 86},
                       {16, "0b1010", 87},
                       {11, "300", 77},
                       {15, "-1", 86},
                       {15, "0xZZ", 86}};
        for (const auto& p : presses) {
            Find<QLineEdit>(win_.form.get(), QStringLiteral("Edit%1").arg(p.edit))
                ->setText(QString::fromLatin1(p.text));
            Find<QPushButton>(win_.form.get(), QStringLiteral("Button%1").arg(p.button))->click();
        }
        Bar(2)->setValue(128);
        Bar(1)->triggerAction(QAbstractSlider::SliderPageStepAdd);
        const QByteArray want = "L15\rK10\rR300\rL-1\rP128\rO16\r";
        QVERIFY(win_.sim->waitForReceived(want.size(), 2000));
        QCOMPARE(win_.sim->received(), want);
        QCOMPARE(dialogs_.errors, QStringList{QStringLiteral("\"$ZZ\" is an invalid integer")});
        QCOMPARE(LabelText(win_.form.get(), 10), QStringLiteral("PWM2 = 128"));
        QCOMPARE(LabelText(win_.form.get(), 9), QStringLiteral("PWM1 = 16"));
        QCOMPARE(win_.sim->control("get pout"), QByteArray("ok 255"));
    }

    // A number outside 0..255 goes out as written and the field says which byte the board
    // keeps (as the simulated board stores it); text that is no number sends nothing and
    // the field says so. Fixed text takes the tint away.
    void setFieldsSayWhatTheBoardKeeps_data() {
        QTest::addColumn<int>("edit");
        QTest::addColumn<int>("button");
        QTest::addColumn<QByteArray>("letter");
        QTest::addColumn<QByteArray>("key");  // the sim's name for what the letter sets
        const struct {
            int edit, button;
            const char *letter, *key;
        } fields[] = {{11, 77, "R", "a"},      {12, 78, "S", "b"},        {13, 79, "T", "c"},
                      {14, 80, "U", "d"},      {15, 86, "L", "pout"},     {16, 87, "K", "pdir"},
                      {17, 88, "M", "pullup"}, {18, 89, "N", "pulldown"}, {19, 90, "O", "pwm1"},
                      {20, 91, "P", "pwm2"}};
        for (const auto& f : fields)
            QTest::addRow("%s", f.letter)
                << f.edit << f.button << QByteArray(f.letter) << QByteArray(f.key);
    }
    void setFieldsSayWhatTheBoardKeeps() {
        QFETCH(int, edit);
        QFETCH(int, button);
        QFETCH(QByteArray, letter);
        QFETCH(QByteArray, key);
        Start("Pico");
        auto* field = Find<QLineEdit>(win_.form.get(), QStringLiteral("Edit%1").arg(edit));
        auto* set = Find<QPushButton>(win_.form.get(), QStringLiteral("Button%1").arg(button));
        const QString ownTip = field->toolTip();
        const QByteArray get = "get " + key;

        field->setText(QStringLiteral("300"));
        set->click();
        QTRY_COMPARE(win_.sim->received(), letter + "300\r");
        QTRY_COMPARE(win_.sim->control(get), QByteArray("ok 44"));
        QCOMPARE(field->toolTip(), QStringLiteral("the board keeps 44"));
        QCOMPARE(field->palette().color(QPalette::Base), app::MarkTint());

        field->setText(QStringLiteral("hello"));
        set->click();
        Find<QPushButton>(win_.form.get(), "Button64")->click();  // "Stop": an end mark
        QTRY_COMPARE(win_.sim->received(), letter + "300\rI");
        QCOMPARE(win_.sim->control(get), QByteArray("ok 44"));
        QCOMPARE(field->toolTip(), QStringLiteral("hello is no number: nothing was sent"));
        QCOMPARE(field->palette().color(QPalette::Base), app::MarkTint());

        field->setText(QStringLiteral("7"));
        QCOMPARE(field->toolTip(), ownTip);
        QVERIFY(field->palette().color(QPalette::Base) != app::MarkTint());
        QVERIFY(dialogs_.errors.isEmpty());
    }

    // A time field whose text is no number starts no plot: the plot status and the field say
    // why. Numbers keep their meaning (0 and less: one pass, unpaced).
    void timeFieldThatIsNoNumberStartsNoPlot_data() {
        QTest::addColumn<int>("edit");
        QTest::addColumn<QString>("status");
        QTest::newRow("s/div") << 10 << "In s/div, abc is no number: the plot did not start";
        QTest::newRow("s") << 21 << "In s, abc is no number: the plot did not start";
    }
    void timeFieldThatIsNoNumberStartsNoPlot() {
        QFETCH(int, edit);
        QFETCH(QString, status);
        Start("Pico");
        win_.form->MenuItem2Click();
        Find<QTimer>(win_.form.get(), "Timer2")->stop();
        testsupport::Settle(win_.form.get());
        auto* repeat = Find<QLineEdit>(win_.form.get(), "Edit21");
        auto* meas = Find<QLineEdit>(win_.form.get(), "Edit10");
        repeat->setText(QStringLiteral("0"));
        meas->setText(QStringLiteral("0"));
        auto* field = edit == 10 ? meas : repeat;
        field->setText(QStringLiteral("abc"));
        const qsizetype before = win_.sim->received().size();
        Find<QPushButton>(win_.form.get(), "Button70")->click();  // "AD0"
        Find<QPushButton>(win_.form.get(), "Button64")->click();  // "Stop": an end mark
        QTRY_COMPARE(win_.sim->received().mid(before), QByteArray("I"));
        QCOMPARE(Find<QLabel>(win_.form.get(), "LabelPlotStatus")->text(), status);
        QCOMPARE(field->toolTip(), QStringLiteral("abc is no number: the plot did not start"));
        QCOMPARE(field->palette().color(QPalette::Base), app::MarkTint());
        QVERIFY(dialogs_.errors.isEmpty());

        // A number again: the plot runs its one pass.
        field->setText(QStringLiteral("-1"));
        QVERIFY(field->palette().color(QPalette::Base) != app::MarkTint());
        if (edit == 21) repeat->setText(QStringLiteral("0"));
        Find<QPushButton>(win_.form.get(), "Button70")->click();
        QTRY_VERIFY(!win_.form->client().Busy());
        testsupport::Settle(win_.form.get());
        QVERIFY(win_.sim->received().mid(before).contains('E'));
        QCOMPARE(Find<QLabel>(win_.form.get(), "LabelPlotStatus")->text(),
                 QStringLiteral("AD0: ended after pass 1"));
    }

    void waveformsReachTheBoard() {
        Start("Pico");
        win_.form->MenuItem2Click();
        QVERIFY(Find<QTimer>(win_.form.get(), "Timer2")->isActive());
        Find<QPushButton>(win_.form.get(), "Button83")->click();
        QVERIFY(!Find<QTimer>(win_.form.get(), "Timer2")->isActive());
        QByteArray want = "ok ";
        for (int i = 0; i < 256; ++i)
            want += QByteArray::number(bench::SineTable()[i]) + (i < 255 ? "," : "");
        QTRY_COMPARE(win_.sim->control("get table"), want);
        // A pause of at least 1 ms follows every value.
        const auto log = win_.sim->log();
        QVector<double> crs;
        for (const auto& b : log) {
            if (b.value == 13) crs << b.ms;
        }
        QVERIFY(crs.size() >= 256);
        const qsizetype first = crs.size() - 256;
        QVERIFY2(crs.last() - crs[first] >= 255 * 0.9, "values not paced");

        // "[Dat]" after start-up sends the buffer: all zeros unless something filled it.
        std::array<quint8, 256> samples = FilledSamples(0);
        samples[3] = 77;
        win_.form->client().SetSamples(samples);
        Find<QPushButton>(win_.form.get(), "Button92")->click();
        QTRY_VERIFY(win_.sim->control("get table").startsWith("ok 0,0,0,77,0,"));
    }

    void plotTracesTheBoardAndStopsOnViewSwitch() {
        Start("Pico");
        win_.sim->control("set ad0 100");
        win_.form->MenuItem2Click();
        Find<QLineEdit>(win_.form.get(), "Edit21")->setText(QStringLiteral("0"));
        Find<QLineEdit>(win_.form.get(), "Edit10")->setText(QStringLiteral("0"));
        win_.form->plot().RunPlot(bench::PlotMode::AD0);
        QTRY_VERIFY(!win_.form->client().Busy());
        testsupport::Settle(win_.form.get());
        QVERIFY(testsupport::LinkOf(win_.form).waiter().PlotStop());
        const QImage& img = win_.form->surface().image();
        QCOMPARE(img.pixelColor(bench::X(240), bench::Y(100)), QColor(Qt::black));
        QCOMPARE(img.pixelColor(bench::X(240), bench::Y(100) + 5), QColor(Qt::white));

        // A view switch during a running plot ends it after the sample in hand.
        Find<QLineEdit>(win_.form.get(), "Edit21")->setText(QStringLiteral("1"));
        Find<QLineEdit>(win_.form.get(), "Edit10")->setText(QStringLiteral("0,2"));
        QTimer::singleShot(300, win_.form.get(), [this] { win_.form->MenuItem1Click(); });
        QElapsedTimer t;
        t.start();
        win_.form->plot().RunPlot(bench::PlotMode::AD0);
        QTRY_VERIFY(!Find<QWidget>(win_.form.get(), "Panel1")->isVisibleTo(win_.form.get()));
        QTRY_VERIFY(!win_.form->client().Busy());
        QVERIFY(t.elapsed() < 1500);
        QVERIFY(testsupport::LinkOf(win_.form).waiter().PlotStop());
        QVERIFY(!Find<QWidget>(win_.form.get(), "Panel1")->isVisibleTo(win_.form.get()));
    }

    void programPrintsToTheTerminal() {
        Start("Nano");
        auto* edit5 = Find<QLineEdit>(win_.form.get(), "Edit5");
        auto* edit4 = Find<QLineEdit>(win_.form.get(), "Edit4");
        edit5->setText(QStringLiteral("0"));
        edit4->setText(QStringLiteral("100"));
        win_.form->editorView().Button1Click(16);  // Label L -> L1
        win_.form->editorView().Button1Click(24);  // A = A + 1
        win_.form->editorView().Button1Click(50);  // Print A
        win_.form->editorView().Button1Click(13);  // Delay ms = 100
        win_.form->editorView().Button1Click(17);  // Goto L1
        auto* list = Find<QListView>(win_.form.get(), "ListBox1");
        QCOMPARE(testsupport::RowCount(list), 7);
        QCOMPARE(testsupport::Row(list, 5).text(), QStringLiteral("0x2000  Goto L1:"));
        win_.form->editorView().Button62Click();
        testsupport::Settle(win_.form.get());
        QCOMPARE(Find<QLineEdit>(win_.form.get(), "Edit8")->text(),
                 QStringLiteral("p4  10240 16896 6500 8192 "));
        QVERIFY(Find<QTimer>(win_.form.get(), "Timer1")->isActive());
        // After the one-second clearing, the board's counter appears line by line.
        const QRegularExpression lines(QStringLiteral("\\n(\\d+)\\n(\\d+)\\n"));
        QTRY_VERIFY_WITH_TIMEOUT(
            lines.match(Find<QLineEdit>(win_.form.get(), "Edit8")->text()).hasMatch(), 5000);
        const auto m = lines.match(Find<QLineEdit>(win_.form.get(), "Edit8")->text());
        QCOMPARE((m.captured(1).toInt() + 1) % 256, m.captured(2).toInt());
    }

    // A "Run" stopped by an unreadable line (its error box): the terminal reads again, as
    // after a finished transfer, without "Go" or a view switch.
    void terminalReadsAgainAfterATransferError() {
        Start("Nano");
        win_.form->listing().LoadListing({"<<<", "0x2000  Goto L1:", "0xZZZZ", ">>>"}, false);
        win_.form->editorView().Button62Click();
        QTRY_COMPARE(dialogs_.errors,
                     QStringList{QStringLiteral("\"$ZZZZ\" is an invalid integer")});
        testsupport::Settle(win_.form.get());
        QVERIFY(Find<QTimer>(win_.form.get(), "Timer1")->isActive());
        auto* edit8 = Find<QLineEdit>(win_.form.get(), "Edit8");
        // After the terminal's second of clearing, what the board prints shows.
        QTRY_COMPARE_WITH_TIMEOUT(edit8->text(), QString(), 3000);
        QCOMPARE(win_.sim->control("send hello"), QByteArray("ok"));
        QTRY_COMPARE_WITH_TIMEOUT(edit8->text(), QStringLiteral("hello"), 3000);
    }

    // Only the view shown takes the keyboard. From the bench (and from Help), Tab and
    // Shift+Tab go round the bench's controls and never reach the editor's under the panel,
    // whose "Run", "New" and instruction buttons Space would press; the terminal stays off.
    // Back in the editor its controls are reachable again. The panel covers the editor's
    // controls, so hiding them changes no pixel.
    void keyboardStaysInTheViewShown_data() {
        QTest::addColumn<bool>("help");
        QTest::addColumn<int>("key");
        QTest::newRow("bench, Tab") << false << int(Qt::Key_Tab);
        QTest::newRow("bench, Shift+Tab") << false << int(Qt::Key_Backtab);
        QTest::newRow("help, Tab") << true << int(Qt::Key_Tab);
    }
    void keyboardStaysInTheViewShown() {
        QFETCH(bool, help);
        QFETCH(int, key);
        Start("Nano");
        app::TForm1* form = win_.form.get();
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form));
        Find<QListView>(form, "ListBox1")->setFocus();
        const QList<QByteArray> listing = form->listing().lines();
        auto* panel = Find<QWidget>(form, "Panel1");
        help ? form->MenuItem3Click() : form->MenuItem2Click();
        Find<QPushButton>(form, "Button76")->click();  // the poll off: the labels stay still

        QSet<QWidget*> reached;
        for (int i = 0; i < 80; ++i) {
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus != nullptr);
            QVERIFY2(panel->isAncestorOf(focus) || focus == panel, qPrintable(focus->objectName()));
            reached << focus;
            QTest::keyClick(focus, Qt::Key(key));
        }
        QVERIFY2(reached.size() > 20, qPrintable(QString::number(reached.size())));
        QVERIFY(!Find<QTimer>(form, "Timer1")->isActive());
        QCOMPARE(form->listing().lines(), listing);

        // What the user sees is what it was with the editor's controls under the panel.
        panel->setFocus();
        const QImage hidden = form->grab().toImage();
        QList<QWidget*> editorControls;
        for (QObject* child : form->centralWidget()->children()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (w != nullptr && w != panel && w->isHidden()) editorControls << w;
        }
        QVERIFY(editorControls.size() > 60);
        for (QWidget* w : editorControls) w->show();
        QCOMPARE(form->grab().toImage(), hidden);

        form->MenuItem1Click();
        for (QWidget* w : editorControls) QVERIFY(w->isVisibleTo(form));
        bool editorReached = false;
        for (int i = 0; i < 10 && !editorReached; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            editorReached = editorControls.contains(QApplication::focusWidget());
        }
        QVERIFY(editorReached);
    }

  private:
    void Start(const QByteArray& board) {
        dialogs_.errors.clear();
        QVERIFY(win_.open(&dialogs_, board));
    }
    QScrollBar* Bar(int n) {
        return Find<QScrollBar>(win_.form.get(), QStringLiteral("ScrollBar%1").arg(n));
    }

    testsupport::SimWindow win_;
    FakeDialogs dialogs_;
};

QTEST_MAIN(TestBenchView)
#include "test_bench_view.moc"
