#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <vector>

#include "analysis/run.h"

namespace analysis {

// An experiment as one file: the program, the board and port it ran on, the bench's
// settings, every run with its fits, the recordings of the session and the user's note. It
// is a plain value: the window fills one to save and takes one apart after opening.
struct Experiment {
    QList<QByteArray> listing;  // the program lines as the editor keeps them
    QString board;
    QString port;
    // The slider positions when saved: for the reader's information, never sent on opening.
    int pwm1 = 0;
    int pwm2 = 0;
    int reference = 0;
    QMap<QString, QString> fields;  // the bench's entry fields by name ("s", "s/div", ...)
    std::vector<Run> runs;          // the analysis window's runs, in its order
    std::vector<Run> recordings;    // the recordings taken this session
    QString note;
};

// The file's layout version (SQLite's user_version). A file with a higher one comes from a
// newer program and is refused; README.md ("The experiment file") describes each table.
inline constexpr int kExperimentVersion = 1;
// SQLite's application_id of an experiment file, in its header: "MRVX".
inline constexpr int kExperimentApplicationId = 0x4D525658;

struct ExperimentSaved {
    bool ok = false;
    QString error;  // in the system's or SQLite's words
};
// Writes the whole experiment in one transaction into a new file beside `path`, syncs it to
// the disk and only then renames it over `path`: a failed or interrupted save leaves the
// previous file as it was. Where the folder takes no new file the save is refused (there is
// no writing in place: half an experiment would be worse than the old one).
ExperimentSaved SaveExperiment(const QString& path, const Experiment& experiment);

struct ExperimentOpened {
    std::optional<Experiment> experiment;  // nothing when the file was refused
    QString error;                         // why, in plain words
};
// Reads an experiment without changing a byte of the file (SQLite opens it read-only). A
// file from a newer program, a damaged one and one that is no experiment are refused.
// Runs and recordings keep their order; their ids are their numbers in the file (from 1)
// and they follow no kept pass, so a RunSet takes them with Add.
ExperimentOpened OpenExperiment(const QString& path);

}  // namespace analysis
