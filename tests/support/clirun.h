#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

namespace testsupport {

// What a run of a command-line program left: its exit status (-1 when it crashed or did not
// end within the bound), its standard output and standard error.
struct CliRun {
    int status = -1;
    QByteArray out;
    QString err;
};

// Runs program with args as a user would, at most 20 s; modifier runs in the child before
// the program starts (to drop rights, say).
inline CliRun RunProgram(const QString& program, const QStringList& args,
                         const std::function<void()>& modifier = {}) {
    QProcess p;
    if (modifier) p.setChildProcessModifier(modifier);
    p.start(program, args);
    CliRun r;
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

}  // namespace testsupport
