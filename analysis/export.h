#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace analysis {

struct Run;

// The runs as one CSV table: a header "run,index,time_s,<trace>,<trace>_V,..." with every
// trace of the runs given (counts, then volts where a run has them), one row per sample,
// empty cells where a run lacks a column; a dot before the decimals whatever the locale,
// CR LF after each row. Names are quoted where they need it.
QByteArray RunsCsv(const std::vector<const Run*>& runs);

// The runs as a spreadsheet: one sheet per run (index, time in s, each trace in counts and
// volts), a sheet "Fits" with every fit result of those runs, numbers stored as numbers.
// Written into a new file that replaces path only when complete; false with *error set
// (the system's words) when it cannot be written.
bool WriteXlsx(const QString& path, const std::vector<const Run*>& runs, QString* error);

// The longest sheet name a spreadsheet accepts.
inline constexpr int kSheetNameMax = 31;
// The sheets WriteXlsx gives the runs, one per name in order: the name with what a sheet
// name cannot hold replaced (":" by ".", "/" and "\\" by "-", "[" "]" by "(" ")", "*" "?"
// by "_"), without leading or trailing apostrophes and spaces, cut to kSheetNameMax, "Run"
// when nothing is left, and " (2)", " (3)" ... after a name already used (in any case,
// "Fits" and "History" included).
QStringList SheetNames(const QStringList& runNames);

}  // namespace analysis
