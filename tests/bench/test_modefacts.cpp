// The mode table: one entry for every name of PlotMode, none for any other value, and each
// entry's button is the window's button that shows its caption.
#include <QFile>
#include <QHash>
#include <QSet>
#include <QXmlStreamReader>
#include <QtTest>

#include <stdexcept>
#include <tuple>

#include "bench/modefacts.h"
#include "bench/samplestore.h"

using namespace bench;

namespace {

// Every name of the enum: the compiler refuses this switch (-Wswitch, warnings are errors)
// when a name is added without a case here.
constexpr bool Named(PlotMode mode) {
    switch (mode) {
        case PlotMode::Plotter:
        case PlotMode::Plotter2:
        case PlotMode::XY:
        case PlotMode::Bits:
        case PlotMode::AD0:
        case PlotMode::AD1:
        case PlotMode::AD01:
        case PlotMode::AD012:
        case PlotMode::Port:
            return true;
    }
    return false;
}

// The push buttons of the window's form: object name -> text.
QHash<QString, QString> FormButtons() {
    QFile file(QStringLiteral(MORVANE_FORM1_UI));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QHash<QString, QString> buttons;
    QXmlStreamReader xml(&file);
    QString button;  // the push button whose properties are being read
    QString property;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const auto name = xml.name();
        if (name == QLatin1String("widget")) {
            const bool push =
                xml.attributes().value(QLatin1String("class")) == QLatin1String("QPushButton");
            button = push ? xml.attributes().value(QLatin1String("name")).toString() : QString();
            if (push) buttons.insert(button, QString());
        } else if (name == QLatin1String("property")) {
            property = xml.attributes().value(QLatin1String("name")).toString();
        } else if (name == QLatin1String("string") && property == QLatin1String("text") &&
                   !button.isEmpty()) {
            buttons[button] = xml.readElementText();
        }
    }
    return xml.hasError() ? QHash<QString, QString>{} : buttons;
}

constexpr int kSampleCount = static_cast<int>(std::tuple_size_v<bench::SampleStore::Samples>);

}  // namespace

class TestModeFacts : public QObject {
    Q_OBJECT

  private slots:
    // The table's count is the enum's: each name has its own entry, in the enum's order, and
    // the first value past the names is no mode.
    void oneEntryPerName() {
        const int count = static_cast<int>(AllModeFacts().size());
        for (int i = 0; i <= count; ++i) {
            const auto mode = static_cast<PlotMode>(i);
            QCOMPARE(Named(mode), i < count);
            if (i < count) QCOMPARE(FactsOf(mode).mode, mode);
        }
    }

    // A value that names no mode has no facts: no other mode's stand in for it.
    void unknownModeIsRefused_data() {
        QTest::addColumn<int>("value");
        const int count = static_cast<int>(AllModeFacts().size());
        QTest::newRow("just past the last") << count;
        QTest::newRow("far past") << count + 1000;
        QTest::newRow("negative") << -1;
    }
    void unknownModeIsRefused() {
        QFETCH(int, value);
        const auto mode = static_cast<PlotMode>(value);
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, FactsOf(mode));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, ModeCaption(mode));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, IsPolled(mode));
    }

    // The window connects each mode to the button the table names: that button is there, a
    // push button showing the mode's caption, and no two modes share one. Its explanation
    // opens with the caption too.
    void buttonsAreTheWindowsModeButtons() {
        const QHash<QString, QString> buttons = FormButtons();
        QVERIFY2(!buttons.isEmpty(), MORVANE_FORM1_UI);
        QSet<QString> seen;
        for (const ModeFacts& f : AllModeFacts()) {
            const QString name = QString::fromLatin1(f.button);
            const QString caption = QString::fromLatin1(f.caption);
            QVERIFY2(!seen.contains(name), f.button);
            seen.insert(name);
            QVERIFY2(buttons.contains(name), f.button);
            QCOMPARE(buttons.value(name), caption);
            QVERIFY2(QString::fromUtf8(f.explanation).startsWith(caption + QStringLiteral(": ")),
                     f.caption);
        }
    }

    // The facts a pass acts on fit the rest of the mode: kept samples fill the program's
    // samples exactly, one value each; the second purge comes before a polled pass's first
    // request, so only a polled mode can have it; a pass never draws more than it reads.
    void passFactsFitTheMode() {
        for (const ModeFacts& f : AllModeFacts()) {
            if (f.keepsSamples) {
                QCOMPARE(f.passSamples, kSampleCount);
                QCOMPARE(f.values, 1);
            }
            if (f.purgesTwice) QVERIFY2(f.polled, f.caption);
            QVERIFY2(f.shownSamples <= f.passSamples, f.caption);
            QVERIFY2(f.values >= 1 && f.values <= static_cast<int>(f.traces.size()), f.caption);
        }
    }
};

QTEST_GUILESS_MAIN(TestModeFacts)
#include "test_modefacts.moc"
