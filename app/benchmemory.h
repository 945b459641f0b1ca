#pragma once

#include <QString>

#include <optional>

#include "bench/trigger.h"

namespace app {

// What the bench remembers across restarts: the fields "s" and "s/div" as the user left them
// and the trigger's settings. It lives in a file of its own in the user's configuration
// folder, so that Morvane.ini keeps exactly its two lines. Nothing remembered (a first
// start, or a value that does not read back whole) is nothing returned: the window's own
// texts and defaults stand.
class BenchMemory {
  public:
    // bench.ini in the user's configuration folder (QStandardPaths::AppConfigLocation).
    BenchMemory();
    explicit BenchMemory(QString filePath);

    static QString DefaultPath();
    const QString& path() const { return path_; }

    std::optional<QString> repeatText() const;     // the field "s"
    std::optional<QString> timeScaleText() const;  // the field "s/div"
    std::optional<bench::TriggerSettings> trigger() const;

    // Each writes the file at once; false, with the reason in *error when given, when it
    // could not be written (the previous file then stands).
    bool RememberTimes(const QString& repeat, const QString& timeScale, QString* error = nullptr);
    bool RememberTrigger(const bench::TriggerSettings& settings, QString* error = nullptr);

  private:
    QString path_;
};

}  // namespace app
