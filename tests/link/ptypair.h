#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A bare pseudo-terminal for tests of the port layer: the test plays the board on the
// master side, the code under test opens the link to the slave.
class PtyPair {
  public:
    PtyPair();
    ~PtyPair();
    bool ok() const { return master_ >= 0; }
    QString link() const { return link_; }
    QByteArray portText() const { return link_.toUtf8() + ":"; }
    void send(const QByteArray& bytes);
    // Everything the code under test wrote, collected until nothing came for waitMs.
    QByteArray receive(int waitMs = 50);
    // What the code under test wrote, read until at least count bytes came or timeoutMs
    // passed; a read takes all that is there, so bytes beyond count that have arrived show
    // up too. A test that expects nothing more sends a marker afterwards and expects it next.
    QByteArray receiveCount(qsizetype count, int timeoutMs = 5000);
    // Everything the code under test wrote up to closing its end (the master then reports
    // a hang-up), for up to timeoutMs: no quiet spell has to be waited out.
    QByteArray receiveUntilClosed(int timeoutMs = 5000);
    // Closes the master, as an unplugged board.
    void vanish();

  private:
    QTemporaryDir dir_;
    QString link_;
    int master_ = -1;
};
