// Runs one quillrune-sim for a test: its link, control socket and byte log
// live in a private temporary directory that goes away with the object.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

namespace testsupport {

struct LoggedByte {
    double ms;
    quint8 value;
};

class SimBoard {
  public:
    explicit SimBoard(QStringList extraArgs = {});  // does not start yet
    ~SimBoard();                                    // SIGTERM, wait
    SimBoard(const SimBoard&) = delete;
    SimBoard& operator=(const SimBoard&) = delete;

    bool start(int timeoutMs = 5000);  // launch, wait for "ready"
    QString linkPath() const;          // the symlink
    QByteArray portText() const;       // linkPath() + ":" (what the port selector holds)
    // Sends one control line and returns the reply line without its newline;
    // an empty result means no reply came (sim not running, time-out).
    QByteArray control(const QByteArray& command);
    QVector<LoggedByte> log() const;                       // parsed log, event lines skipped
    QByteArray received() const;                           // the logged bytes only
    bool waitForReceived(qsizetype count, int timeoutMs);  // until the log holds >= count bytes
    // How many times the log records the event ("client opened", "client closed", "drop",
    // ...). Bytes are logged as the sim reads them, so once "client closed" is in, every
    // byte that client sent is in too.
    int eventCount(const QByteArray& event) const;
    QString dir() const;  // the temp dir

    QString controlPath() const;
    QString logPath() const;
    QProcess& process() { return process_; }

  private:
    void closeControl();

    QStringList extraArgs_;
    QTemporaryDir dir_;
    QProcess process_;
    int controlFd_ = -1;
};

}  // namespace testsupport
