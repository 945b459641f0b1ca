/*
 * Checks the trigger dialog without ever showing it: each test builds a dialog from trigger
 * settings, a plot mode and a reference label, works its controls and compares what settings()
 * returns. The plot mode decides which traces are offered, and the reference label decides whether
 * the level is entered in volts or in raw counts from 0 to 255. Controls are found by object name,
 * so those names are part of what is tested.
 */
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QtTest>

#include "app/triggerdialog.h"
#include "bench/trigger.h"

using bench::PlotMode;
using bench::TriggerChoice;
using bench::TriggerEdge;
using bench::TriggerSettings;

// Data columns and QFETCH pass values through Qt's meta-type system, hence these declarations. The
// macro specialises a Qt template, so it has to stay outside any namespace.
Q_DECLARE_METATYPE(bench::PlotMode)
Q_DECLARE_METATYPE(bench::TriggerSettings)

namespace {

// Finds a control by type and object name together, so a renamed control and one of another class
// both end in qFatal. That aborts the whole test program, which is why callers use the pointer
// unchecked.
template <typename T>
T* Control(const app::TriggerDialog& d, const char* name) {
    T* w = d.findChild<T*>(QString::fromLatin1(name));
    if (!w) qFatal("no control %s", name);
    return w;
}

}  // namespace

// "Trigger...": what it shows for the settings it is given, and the settings its controls
// make, the level in volts or counts.
class TestTriggerDialog : public QObject {
    Q_OBJECT
  private slots:
    void handsBackWhatItShows_data();
    void handsBackWhatItShows();
    void levelInVolts_data();
    void levelInVolts();
    void typedAndStepped();
    void controls();
    void portBits();
};

void TestTriggerDialog::handsBackWhatItShows_data() {
    QTest::addColumn<PlotMode>("mode");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<TriggerSettings>("settings");
    QTest::newRow("defaults") << PlotMode::AD0 << "3,3 V" << TriggerSettings{};
    QTest::newRow("second trace, full scale, falling, 90 %")
        << PlotMode::AD01 << "3,3 V"
        << TriggerSettings{TriggerChoice::Normal, 1, 255, TriggerEdge::Falling, 90};
    // One count is 1.1 / 255, about 0.0043 V, so two decimals cannot tell neighbours apart: 129
    // counts are 0.556 V, and 0.56 V would read back as 130.
    QTest::newRow("thousandths of a volt")
        << PlotMode::AD012 << "1,1 V"
        << TriggerSettings{TriggerChoice::Single, 2, 129, TriggerEdge::Rising, 0};
    QTest::newRow("counts") << PlotMode::AD1 << "VDD"
                            << TriggerSettings{TriggerChoice::Normal, 0, 37, TriggerEdge::Rising,
                                               55};
    // The level box shows a fixed 1 for a port bit, so 77 can only come back if the dialog keeps
    // the level it was given.
    QTest::newRow("a port bit keeps the level it came with")
        << PlotMode::Port << "3,3 V"
        << TriggerSettings{TriggerChoice::Single, 7, 77, TriggerEdge::Falling, 20};
}

// Opened and confirmed unchanged, the dialog hands back the settings it was given.
void TestTriggerDialog::handsBackWhatItShows() {
    QFETCH(PlotMode, mode);
    QFETCH(QString, reference);
    QFETCH(TriggerSettings, settings);
    const app::TriggerDialog dialog(settings, mode, reference);
    QCOMPARE(dialog.objectName(), QStringLiteral("TriggerDialog"));
    QCOMPARE(dialog.settings(), settings);
}

void TestTriggerDialog::levelInVolts_data() {
    QTest::addColumn<QString>("reference");
    QTest::addColumn<double>("entered");
    QTest::addColumn<int>("counts");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("0 V") << "3,3 V" << 0.0 << 0 << " V";
    QTest::newRow("the reference") << "3,3 V" << 3.3 << 255 << " V";
    // 1.65 / 3.3 * 255 is 127.5 and rounds up to 128; 1.64 V in the next row gives 126.7, hence
    // 127.
    QTest::newRow("the middle") << "3,3 V" << 1.65 << 128 << " V";
    QTest::newRow("just below the middle") << "3,3 V" << 1.64 << 127 << " V";
    QTest::newRow("5 V") << "5 V" << 5.0 << 255 << " V";
    // The label may have a decimal point and no space before the unit. Labels without a voltage,
    // as in the rows below, leave the level in counts with no suffix.
    QTest::newRow("start-up label") << "3.3V" << 3.3 << 255 << " V";
    QTest::newRow("VDD: counts") << "VDD" << 255.0 << 255 << "";
    QTest::newRow("Ext: counts") << "Ext" << 0.0 << 0 << "";
}

void TestTriggerDialog::levelInVolts() {
    QFETCH(QString, reference);
    QFETCH(double, entered);
    QFETCH(int, counts);
    QFETCH(QString, suffix);
    TriggerSettings start;
    start.choice = TriggerChoice::Normal;
    // A start equal to the expected count would let the test pass even if the entry were ignored.
    start.level = counts == 0 ? 200 : 0;  // so that the entry changes it
    app::TriggerDialog dialog(start, PlotMode::AD0, reference);
    auto* level = Control<QDoubleSpinBox>(dialog, "TriggerLevel");
    QCOMPARE(level->suffix(), suffix);
    level->setValue(entered);
    QCOMPARE(dialog.settings().level, counts);
}

// The level typed with the bench's comma, and stepped by the arrows one count at a time.
void TestTriggerDialog::typedAndStepped() {
    app::TriggerDialog dialog({TriggerChoice::Normal, 0, 0, TriggerEdge::Rising, 20}, PlotMode::AD1,
                              QStringLiteral("3,3 V"));
    auto* level = Control<QDoubleSpinBox>(dialog, "TriggerLevel");
    level->selectAll();
    QTest::keyClicks(level, QStringLiteral("1,65"));
    QTest::keyClick(level, Qt::Key_Enter);
    QCOMPARE(dialog.settings().level, 128);
    // The box keeps the voltage as typed, now with a point; 128 counts converted back would be
    // 1.656 V and show as 1.66.
    QCOMPARE(level->text(), QStringLiteral("1.65 V"));
    level->stepBy(1);
    QCOMPARE(dialog.settings().level, 129);
    QCOMPARE(level->text(), QStringLiteral("1.67 V"));
    level->stepBy(-2);
    QCOMPARE(dialog.settings().level, 127);
    // Stepping past the end stops at full scale, 255 counts, instead of wrapping or being refused.
    level->stepBy(1000);
    QCOMPARE(dialog.settings().level, 255);
    QCOMPARE(level->text(), QStringLiteral("3.30 V"));
}

void TestTriggerDialog::controls() {
    app::TriggerDialog dialog({}, PlotMode::AD012, QStringLiteral("VDD"));
    auto* choice = Control<QComboBox>(dialog, "TriggerChoice");
    auto* trace = Control<QComboBox>(dialog, "TriggerTrace");
    auto* edge = Control<QComboBox>(dialog, "TriggerEdge");
    auto* pre = Control<QSpinBox>(dialog, "TriggerPre");
    auto* level = Control<QDoubleSpinBox>(dialog, "TriggerLevel");
    QVERIFY(dialog.findChild<QWidget*>(QStringLiteral("TriggerButtons")));
    QCOMPARE(choice->currentText(), QStringLiteral("Off"));
    QVERIFY(!trace->isEnabled() && !level->isEnabled() && !edge->isEnabled());
    QCOMPARE(trace->count(), 3);
    QCOMPARE(trace->itemText(2), QStringLiteral("AD2"));
    QCOMPARE(pre->suffix(), QStringLiteral(" %"));

    choice->setCurrentText(QStringLiteral("Single"));
    QVERIFY(trace->isEnabled() && level->isEnabled() && edge->isEnabled() && pre->isEnabled());
    trace->setCurrentIndex(2);
    edge->setCurrentText(QStringLiteral("Falling"));
    // With "VDD" as the reference the box takes counts, so 17 goes into the settings unconverted.
    level->setValue(17);
    pre->setValue(95);  // beyond the most there may be
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments. The 95 entered above comes back as 90, the spin box's upper limit.
    QCOMPARE(dialog.settings(),
             (TriggerSettings{TriggerChoice::Single, 2, 17, TriggerEdge::Falling, 90}));
    choice->setCurrentText(QStringLiteral("Normal"));
    QCOMPARE(dialog.settings().choice, TriggerChoice::Normal);
}

// "Port 0...7" picks a bit; its level is 1 and cannot be set.
void TestTriggerDialog::portBits() {
    app::TriggerDialog dialog({TriggerChoice::Normal, 0, 128, TriggerEdge::Rising, 20},
                              PlotMode::Port, QStringLiteral("3,3 V"));
    auto* trace = Control<QComboBox>(dialog, "TriggerTrace");
    auto* level = Control<QDoubleSpinBox>(dialog, "TriggerLevel");
    QCOMPARE(trace->count(), 8);
    QCOMPARE(trace->itemText(3), QStringLiteral("Bit 3"));
    QVERIFY(!level->isEnabled());
    QCOMPARE(level->text(), QStringLiteral("1"));
    // The list index is the bit number itself and is handed back as the trace.
    trace->setCurrentIndex(5);
    QCOMPARE(dialog.settings().trace, 5);
}

QTEST_MAIN(TestTriggerDialog)
#include "test_triggerdialog.moc"
