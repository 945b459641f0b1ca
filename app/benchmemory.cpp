/*
 * Keeps two field texts and the trigger's settings in an INI file and reads them back strictly.
 * Each call opens its own QSettings on path_, so the path is the only state held between calls.
 * The writers store everything as text and finish in Written, which reports failure; the readers
 * take only text, and for the trigger only known words and numbers in range.
 */
#include "app/benchmemory.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include <array>
#include <utility>

namespace app {

namespace {

// The part before the slash is the section in the file: this one stands as "s" under [fields].
// Renaming a key loses what was remembered under the old one.
const QString kRepeat = QStringLiteral("fields/s");
const QString kTimeScale = QStringLiteral("fields/s_div");
const QString kChoice = QStringLiteral("trigger/choice");
const QString kTrace = QStringLiteral("trigger/trace");
const QString kLevel = QStringLiteral("trigger/level");
const QString kEdge = QStringLiteral("trigger/edge");
const QString kPre = QStringLiteral("trigger/pre_percent");

// The file's words for the choices and edges, in the enums' order.
constexpr std::array<const char*, 3> kChoices = {"off", "normal", "single"};
// A word's position is the number cast to the enum when reading: "falling" is at 1 and becomes the
// TriggerEdge with value 1. Reordering the words would change the meaning of files already
// written.
constexpr std::array<const char*, 2> kEdges = {"rising", "falling"};

template <std::size_t N>
std::optional<int> IndexOf(const std::array<const char*, N>& words, const QVariant& value) {
    // A missing key gives an invalid QVariant, which ends here too. The comparison below is exact,
    // case included: "single" gives 2, "Single" gives nothing.
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    for (std::size_t i = 0; i < N; ++i)
        if (value.toString() == QLatin1String(words[i])) return int(i);
    return std::nullopt;
}

// A whole number from..to, written as one.
std::optional<int> NumberIn(const QVariant& value, int from, int to) {
    bool ok = false;
    // ok stays false for a missing key or a list, and toInt clears it for text such as "12x", so
    // the 0 never passes for a number read. With 0 to 255, "255" is taken and "256" is not.
    const int number = value.typeId() == QMetaType::QString ? value.toString().toInt(&ok) : 0;
    if (!ok || number < from || number > to) return std::nullopt;
    return number;
}

// Checks only that the value is text, not that it is a number. The list from 0,2 is "0" and "2",
// and joining gives "0,2" back.
std::optional<QString> TextOf(const QSettings& settings, const QString& key) {
    const QVariant value = settings.value(key);
    // An unquoted comma in the file ("0,2" typed by hand) reads as a list of texts.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

// setValue changes only what QSettings holds in memory; sync does the writing, so the status says
// something about the file only after it.
bool Written(QSettings& settings, QString* error) {
    settings.sync();
    if (settings.status() == QSettings::NoError) return true;
    if (error)
        *error = QStringLiteral("The bench's settings could not be written to %1")
                     .arg(QDir::toNativeSeparators(settings.fileName()));
    return false;
}

}  // namespace

BenchMemory::BenchMemory() : path_(DefaultPath()) {}

BenchMemory::BenchMemory(QString filePath) : path_(std::move(filePath)) {}

// AppConfigLocation is built from the application's and organisation's names, so these must be set
// before a default BenchMemory is made: path_ is not worked out again.
QString BenchMemory::DefaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/bench.ini");
}

std::optional<QString> BenchMemory::repeatText() const {
    return TextOf(QSettings(path_, QSettings::IniFormat), kRepeat);
}

std::optional<QString> BenchMemory::timeScaleText() const {
    return TextOf(QSettings(path_, QSettings::IniFormat), kTimeScale);
}

std::optional<bench::TriggerSettings> BenchMemory::trigger() const {
    const QSettings settings(path_, QSettings::IniFormat);
    const std::optional<int> choice = IndexOf(kChoices, settings.value(kChoice));
    const std::optional<int> edge = IndexOf(kEdges, settings.value(kEdge));
    // A trace of a mode (0 to 2) or a bit of the port (0 to 7): the mode brings it in range.
    const std::optional<int> trace = NumberIn(settings.value(kTrace), 0, 7);
    const std::optional<int> level = NumberIn(settings.value(kLevel), 0, 255);
    const std::optional<int> pre = NumberIn(settings.value(kPre), 0, bench::kTriggerMaxPrePercent);
    // All five or nothing: a level of "300" among four good values drops the whole trigger rather
    // than mixing remembered settings with defaults.
    if (!choice || !edge || !trace || !level || !pre) return std::nullopt;
    bench::TriggerSettings result;
    result.choice = static_cast<bench::TriggerChoice>(*choice);
    result.edge = static_cast<bench::TriggerEdge>(*edge);
    result.trace = *trace;
    result.level = *level;
    result.prePercent = *pre;
    return result;
}

bool BenchMemory::RememberTimes(const QString& repeat, const QString& timeScale, QString* error) {
    QSettings settings(path_, QSettings::IniFormat);
    settings.setValue(kRepeat, repeat);
    settings.setValue(kTimeScale, timeScale);
    return Written(settings, error);
}

bool BenchMemory::RememberTrigger(const bench::TriggerSettings& trigger, QString* error) {
    QSettings settings(path_, QSettings::IniFormat);
    // The enum's number picks the word, so a new choice or edge needs its word at the same
    // position in the array.
    settings.setValue(kChoice, QString::fromLatin1(kChoices[std::size_t(trigger.choice)]));
    settings.setValue(kEdge, QString::fromLatin1(kEdges[std::size_t(trigger.edge)]));
    // Numbers go in as text because NumberIn accepts nothing but a QString.
    settings.setValue(kTrace, QString::number(trigger.trace));
    settings.setValue(kLevel, QString::number(trigger.level));
    settings.setValue(kPre, QString::number(trigger.prePercent));
    return Written(settings, error);
}

}  // namespace app
