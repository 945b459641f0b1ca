// The board model without a pseudo-terminal: time is stepped by hand, so
// every check here is exact and independent of the machine's speed.
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>

#include "sim/board.h"
#include "sim/control.h"

using Words = QList<quint16>;

namespace {

// The instruction set as the editor encodes it (opcode in the high byte).
enum Op : int {
    // The numbers are part of what is sent to the board, so they are written out and must not
    // shift when an entry is added. SetA with parameter 200 goes out as 0x01C8, which is 456.
    SetA = 0x01,
    SetB = 0x02,
    SetC = 0x03,
    SetD = 0x04,
    SetPout = 0x08,
    SetPdir = 0x09,
    SetPullup = 0x0A,
    SetPulldown = 0x0B,
    SetPwm1 = 0x10,
    SetPwm2 = 0x11,
    AndN = 0x12,
    OrN = 0x13,
    DelayUs = 0x18,
    DelayMs = 0x19,
    DelayS = 0x1A,
    DelayMin = 0x1B,
    Goto = 0x20,
    Gosub = 0x21,
    IfEq = 0x22,
    IfGt = 0x23,
    IfLt = 0x24,
    CLoop = 0x25,
    DLoop = 0x26,
    Inc = 0x28,
    Dec = 0x29,
    Add = 0x2A,
    Sub = 0x2B,
    Mul = 0x2C,
    Div = 0x2D,
    And = 0x2E,
    Or = 0x2F,
    Xor = 0x30,
    Shl = 0x31,
    Shr = 0x32,
    Not = 0x33,
    BfromA = 0x34,
    AfromB = 0x35,
    CfromA = 0x36,
    AfromC = 0x37,
    DfromA = 0x38,
    AfromD = 0x39,
    LoadInc = 0x3A,
    StoreInc = 0x3B,
    Ad0 = 0x3C,
    Ad1 = 0x3D,
    Ad2 = 0x3E,
    Pin = 0x3F,
    Pin0 = 0x40,
    Input = 0x41,
    Print = 0x42,
    Pwm1A = 0x43,
    Pwm2A = 0x44,
    PoutA = 0x45,
    Return = 0x48,
    End = 0x49,
    Nop = 0x4A,
};

// The mask keeps a parameter above 255 or below 0 from spilling into the opcode. The raw blocks
// further down use the same encoding in decimal: op(SetA, 5) is 0x0105, or 261, and op(End) is
// 18688.
constexpr quint16 op(int opcode, int param = 0) {
    return static_cast<quint16>((opcode << 8) | (param & 0xFF));
}

// The word count goes ahead of the words, and each number ends in CR. block('p', {op(SetA, 5)})
// gives "p1\r261\r". The letter decides what becomes of the program: 'p' loads it into RAM and
// starts it, 'e' stores it without running it.
QByteArray block(char letter, const Words& words) {
    QByteArray b(1, letter);
    b += QByteArray::number(words.size()) + '\r';
    for (quint16 w : words) b += QByteArray::number(w) + '\r';
    return b;
}

// Unlike a program block, this one carries no count: the board expects exactly 256 values. They
// are sent as the function returns them, without a cut to 8 bits, so a test can pass 300 to see
// how the board reduces it.
QByteArray tableBlock(const std::function<int(int)>& value) {
    QByteArray b("Q");
    for (int i = 0; i < 256; ++i) b += QByteArray::number(value(i)) + '\r';
    return b;
}

// The values of the complete lines (a line cut off at the end is left out).
QList<int> numbers(const QByteArray& text) {
    // Splitting leaves one piece after the last newline, which is empty for complete text and a
    // partial number otherwise; dropping it handles both. "1\n2\n3" gives 1 and 2. Empty text also
    // splits into one piece, so removeLast() has something to remove.
    QList<int> out;
    QByteArrayList lines = text.split('\n');
    lines.removeLast();
    for (const QByteArray& l : lines) out << l.toInt();
    return out;
}

// Drives one board the way the sim's loop does: feed bytes, advance, take
// what the line has carried, and wake at the board's next event.
struct Rig {
    // The least time in ms that a step moves on, so that a board whose next event is already due
    // cannot hold the loops in run() and runUntilOutput() at the same instant for ever.
    static constexpr double kMinStep = 0.1;

    // The board is started at time 0 to agree with the initial value of now.
    explicit Rig(qrsim::BoardConfig config = {}) : board(config, 0) {}

    // Hands over the bytes at the current time and lets the board act on them without moving the
    // clock. A reply that needs no waiting can therefore be taken right after send().
    void send(const QByteArray& bytes) {
        board.hostBytes(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                        now);
        settle();
    }
    // Taking output makes room in the board's transmit buffer, which may let it go on with work it
    // had put off. So the board is advanced again after each chunk, until the line has nothing
    // more to give at this time. The clock stays where it is.
    void settle() {
        board.advance(now);
        char buf[4096];
        while (const std::size_t n = board.transmit(now, buf, sizeof buf)) {
            out.append(buf, static_cast<qsizetype>(n));
            board.advance(now);
        }
    }
    // Goes to the next event, but at least kMinStep ahead and not past end. From 10 with end 60,
    // an event at 25 gives 25, one at 10.02 gives 10.1, and no event at all (infinity) gives 60.
    // The limit to end is applied last, so the final step may be shorter than kMinStep.
    void step(double end) {
        double next = board.nextEventMs();
        if (!std::isfinite(next)) next = end;
        now = std::min(end, std::max(next, now + kMinStep));
        settle();
    }
    // The time is relative to now, and the clock stands at exactly now + ms afterwards, so
    // successive calls add up.
    void run(double ms) {
        const double end = now + ms;
        while (now < end) step(end);
    }
    // Runs until output appears; returns the time it did (or the limit).
    double runUntilOutput(double limitMs) {
        // Output left from before ends the wait at once, so call take() first when the time of new
        // output matters.
        const double end = now + limitMs;
        while (out.isEmpty() && now < end) step(end);
        return now;
    }
    // Clears what it returns, so each check sees just the output since the previous take().
    QByteArray take() {
        QByteArray o = out;
        out.clear();
        return o;
    }

    qrsim::Board board;
    // The clock in ms that the rig passes to the board. Tests may also set it directly; the board
    // then sees one large jump at the next send() or settle() instead of a step for each event.
    double now = 0;
    QByteArray out;
};

// An unknown name gives -1, which no row expects, so a misspelt register name in the data fails
// the test instead of passing by chance.
int registerValue(const qrsim::Registers& r, const QByteArray& name) {
    if (name == "pout") return r.pout;
    if (name == "pdir") return r.pdir;
    if (name == "pullup") return r.pullup;
    if (name == "pulldown") return r.pulldown;
    if (name == "pwm1") return r.pwm1;
    if (name == "pwm2") return r.pwm2;
    if (name == "wref") return r.wref;
    if (name == "vfreq") return r.vfreq;
    return -1;
}

}  // namespace

// Qt Test runs each slot that has a partner ending in _data once per row of that partner's table.
// The tests build their own Rig or Board inside the function, so no board state passes from one
// test or row to the next.
class TestSimCore : public QObject {
    Q_OBJECT

  private slots:
    void replies_data();
    void replies();
    void setCommands_data();
    void setCommands();
    void slowAndSilentBoard();
    void program_data();
    void program();
    void inputWaitsForHostNumber();
    void delays_data();
    void delays();
    void runawayProgramIsBoundedAndAnswers();
    void stopAndGo();
    void eepromProgram();
    void blocks_data();
    void blocks();
    void scopeRoutines();
    void ddsAndSweepRoutines();
    void routineCutShortByStop();
    void analogueInputs();
    void noiseIsSeededAndBounded();
    void linePacing_data();
    void linePacing();
    void streams_data();
    void streams();
    void pacedStream();
    void floodedBoardStopsReading();
    void control_data();
    void control();
    void controlSendAndDrop();
    void escapes_data();
    void escapes();
};

// Each row is sent in one piece to a fresh board, so the commands in it must be told apart by
// their letters and line ends alone.
void TestSimCore::replies_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("crlf");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("fresh A") << QByteArray("A") << false << QByteArray("0\n");
    QTest::newRow("set then query") << QByteArray("R5\rA") << false << QByteArray("5\n");
    // 300 - 256 = 44: a set keeps the low byte and does not clamp to 255.
    QTest::newRow("kept to 8 bits") << QByteArray("R300\rA") << false << QByteArray("44\n");
    QTest::newRow("negative") << QByteArray("R-1\rA") << false << QByteArray("255\n");
    QTest::newRow("B C D") << QByteArray("S7\rT8\rU9\rBCD") << false << QByteArray("7\n8\n9\n");
    QTest::newRow("spaces, CR LF") << QByteArray("R 12\r\nA") << false << QByteArray("12\n");
    QTest::newRow("set without value") << QByteArray("R5\rR\rA") << false << QByteArray("5\n");
    // The A that interrupts "R1" throws the unfinished number away and is still carried out as a
    // query, which is why the earlier 5 comes back.
    QTest::newRow("letter aborts a set") << QByteArray("R5\rR1A") << false << QByteArray("5\n");
    // The length is given because the text begins with a zero byte, at which a plain C string
    // would end.
    QTest::newRow("garbage ignored")
        << QByteArray("\x00\xff!zZ~\n\r\x7f", 9) + "A" << false << QByteArray("0\n");
    // K15 makes the low four pins outputs, which drive 5; M240 pulls up the other four, which read
    // 240. Together that is 245.
    QTest::newRow("pins: outputs and pull-ups")
        << QByteArray("K15\rL5\rM240\rH") << false << QByteArray("245\n");
    // The low four pins are pulled both ways and read 0, leaving 240 from the upper four.
    QTest::newRow("pins: pull-down beats pull-up")
        << QByteArray("M255\rN15\rH") << false << QByteArray("240\n");
    QTest::newRow("pins: outputs ignore pulls")
        << QByteArray("K255\rL0\rM255\rH") << false << QByteArray("0\n");
    QTest::newRow("crlf") << QByteArray("R3\rA") << true << QByteArray("3\r\n");
    // The 2000 bytes of replies are more than the 512 the board lets pile up, so it has to pause
    // and resume reading. At 100 bytes per ms they need about 20 ms of the 100 the test runs.
    QTest::newRow("shutdown burst of H")
        << QByteArray(1000, 'H') << false << QByteArray("0\n").repeated(1000);
}

void TestSimCore::replies() {
    QFETCH(QByteArray, input);
    QFETCH(bool, crlf);
    QFETCH(QByteArray, expected);
    Rig r;
    r.board.setCrlf(crlf);
    r.send(input);
    r.run(100);
    QCOMPARE(r.take(), expected);
}

void TestSimCore::setCommands_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("reg");
    QTest::addColumn<int>("expected");

    QTest::newRow("L") << QByteArray("L170\r") << QByteArray("pout") << 170;
    QTest::newRow("K") << QByteArray("K15\r") << QByteArray("pdir") << 15;
    QTest::newRow("M") << QByteArray("M3\r") << QByteArray("pullup") << 3;
    QTest::newRow("N") << QByteArray("N12\r") << QByteArray("pulldown") << 12;
    QTest::newRow("O") << QByteArray("O200\r") << QByteArray("pwm1") << 200;
    QTest::newRow("P") << QByteArray("P77\r") << QByteArray("pwm2") << 77;
    QTest::newRow("W") << QByteArray("W5\r") << QByteArray("wref") << 5;
    QTest::newRow("V divisor") << QByteArray("V250\r") << QByteArray("vfreq") << 250;
    // 1000 - 3 * 256 = 232.
    QTest::newRow("V wraps") << QByteArray("V1000\r") << QByteArray("vfreq") << 232;
    QTest::newRow("O negative") << QByteArray("O-2\r") << QByteArray("pwm1") << 254;
    // The x ends the second L before its CR, so 12 is dropped and the 9 stays.
    QTest::newRow("abort keeps old") << QByteArray("L9\rL12x") << QByteArray("pout") << 9;
}

// Sets take effect within send(), without any time passing, and must not answer anything.
void TestSimCore::setCommands() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, reg);
    QFETCH(int, expected);
    Rig r;
    r.send(input);
    QCOMPARE(registerValue(r.board.registers(), reg), expected);
    QVERIFY(r.out.isEmpty());
}

void TestSimCore::slowAndSilentBoard() {
    Rig r;
    r.board.setReplyDelayMs(50);
    r.send("AR7\rA");
    r.run(49);
    // The query went in at 0 ms with a delay of 50, so at 49 ms nothing may have left yet.
    QCOMPARE(r.take(), QByteArray());
    r.run(2);
    QCOMPARE(r.take(), QByteArray("0\n"));
    // The board reads nothing while it is busy answering: R7 and the second
    // query come after the first answer.
    r.run(48);
    // The clock is at 99 ms. The delay of the second query started only after the first answer at
    // about 50 ms, so its answer is due just after 100 ms and the next 3 ms must bring it.
    QCOMPARE(r.take(), QByteArray());
    r.run(3);
    QCOMPARE(r.take(), QByteArray("7\n"));

    // The delay goes back to 0 first, so that the missing output below can come only from the
    // silence.
    r.board.setReplyDelayMs(0);
    r.board.setSilent(true);
    r.send("AR9\rB");
    r.run(20);
    QCOMPARE(r.take(), QByteArray());
    QCOMPARE(r.board.registers().a, 9);  // sets still work on a silent board
    r.board.setSilent(false);
    // Only this new query is answered; the A and B sent during the silence are not made up for.
    r.send("A");
    QCOMPARE(r.take(), QByteArray("9\n"));
}

// Jump targets are word positions counted from 0. stillRunning is the state after the 100 ms that
// program() allows. The board starts with A at 0, which is why a bare Print gives "0".
void TestSimCore::program_data() {
    QTest::addColumn<Words>("program");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("stillRunning");

    const quint16 P = op(Print);
    QTest::newRow("A = n") << Words{op(SetA, 200), P} << QByteArray("200\n") << false;
    // 200 + 100 = 300, and 300 - 256 = 44.
    QTest::newRow("A + B wraps") << Words{op(SetA, 200), op(SetB, 100), op(Add), P}
                                 << QByteArray("44\n") << false;
    // 5 - 10 = -5, which wraps to 251.
    QTest::newRow("A - B wraps") << Words{op(SetA, 5), op(SetB, 10), op(Sub), P}
                                 << QByteArray("251\n") << false;
    // 20 * 13 = 260, of which the low byte is 4.
    QTest::newRow("A * B low byte")
        << Words{op(SetA, 20), op(SetB, 13), op(Mul), P} << QByteArray("4\n") << false;
    QTest::newRow("A / B") << Words{op(SetA, 100), op(SetB, 7), op(Div), P} << QByteArray("14\n")
                           << false;
    // Division by zero must not stop the program: A becomes 255 and the next instruction runs.
    QTest::newRow("A / 0") << Words{op(SetA, 100), op(SetB, 0), op(Div), P} << QByteArray("255\n")
                           << false;
    // A is loaded anew before each operation because the result replaces it. 0xF0 with 0x3C gives
    // 0x30, 0xFC and 0xCC, that is 48, 252 and 204.
    QTest::newRow("And Or Xor B")
        << Words{op(SetA, 0xF0), op(SetB, 0x3C), op(And), P, op(SetA, 0xF0), op(Or), P,
                 op(SetA, 0xF0), op(Xor),        P}
        << QByteArray("48\n252\n204\n") << false;
    QTest::newRow("AND n, OR n") << Words{op(SetA, 0xF0), op(AndN, 0x3C), P, op(OrN, 0x03), P}
                                 << QByteArray("48\n51\n") << false;
    QTest::newRow("inc dec wrap") << Words{op(SetA, 255), op(Inc), P, op(Dec), P}
                                  << QByteArray("0\n255\n") << false;
    // Bits pushed out are lost and do not come in at the other end: 0x81 gives 2 and 64, where a
    // rotation would give 3 and 192.
    QTest::newRow("shifts, not") << Words{op(SetA, 0x81), op(Shl), P, op(SetA, 0x81), op(Shr), P,
                                          op(SetA, 0x0F), op(Not), P}
                                 << QByteArray("2\n64\n240\n") << false;
    // B, C and D get different values and A ends as 3, so a move that reads the wrong register
    // shows in the output.
    QTest::newRow("moves") << Words{op(SetA, 1), op(BfromA), op(SetA, 2), op(CfromA),
                                    op(SetA, 3), op(DfromA), op(AfromB),  P,
                                    op(AfromC),  P,          op(AfromD),  P}
                           << QByteArray("1\n2\n3\n") << false;
    // B is the address and goes up by one after each access. Two stores fill places 0 and 1; after
    // B is set back to 0, two loads return 7 and 9 and leave B at 2, which is printed last.
    QTest::newRow("[B+] store and load")
        << Words{op(SetB, 0), op(SetA, 7), op(StoreInc), op(SetA, 9), op(StoreInc), op(SetB, 0),
                 op(LoadInc), P,           op(LoadInc),  P,           op(AfromB),   P}
        << QByteArray("7\n9\n2\n") << false;
    QTest::newRow("Goto") << Words{op(SetA, 1), op(Goto, 3), op(SetA, 2), P} << QByteArray("1\n")
                          << false;
    // In the If rows the jump to word 4 skips "A = 9". A 9 in the output therefore means that the
    // jump was not taken.
    QTest::newRow("If A=B taken") << Words{op(SetA, 3), op(SetB, 3), op(IfEq, 4), op(SetA, 9), P}
                                  << QByteArray("3\n") << false;
    QTest::newRow("If A=B not taken")
        << Words{op(SetA, 3), op(SetB, 4), op(IfEq, 4), op(SetA, 9), P} << QByteArray("9\n")
        << false;
    QTest::newRow("If A>B taken") << Words{op(SetA, 5), op(SetB, 4), op(IfGt, 4), op(SetA, 9), P}
                                  << QByteArray("5\n") << false;
    // Equal values must not jump: the comparison is strict.
    QTest::newRow("If A>B equal") << Words{op(SetA, 4), op(SetB, 4), op(IfGt, 4), op(SetA, 9), P}
                                  << QByteArray("9\n") << false;
    QTest::newRow("If A<B taken") << Words{op(SetA, 3), op(SetB, 4), op(IfLt, 4), op(SetA, 9), P}
                                  << QByteArray("3\n") << false;
    // Read as a signed byte, 200 would be -56 and below 4, and the jump would be taken. The 9
    // shows that it is not.
    QTest::newRow("If A<B unsigned")
        << Words{op(SetA, 200), op(SetB, 4), op(IfLt, 4), op(SetA, 9), P} << QByteArray("9\n")
        << false;
    // The counter is lowered first and the jump is taken while it is not 0. From 3 it goes to 2, 1
    // and 0, so Inc runs three times.
    QTest::newRow("C*Goto loops C times")
        << Words{op(SetC, 3), op(SetA, 0), op(Inc), op(CLoop, 2), P} << QByteArray("3\n") << false;
    QTest::newRow("D*Goto loops D times")
        << Words{op(SetD, 5), op(SetA, 0), op(Inc), op(DLoop, 2), P} << QByteArray("5\n") << false;
    // Lowering 0 wraps to 255, so the loop makes 256 turns and A comes back to 0. The Dec then
    // turns that into 255; a loop that ran just once would print 0 instead.
    QTest::newRow("C*Goto from 0 loops 256 times")
        << Words{op(SetC, 0), op(SetA, 0), op(Inc), op(CLoop, 2), op(Dec), P} << QByteArray("255\n")
        << false;
    // The End keeps the main part from running on into the routine at word 4 after the Print.
    QTest::newRow("Gosub, Return")
        << Words{op(SetA, 1), op(Gosub, 4), P, op(End), op(Inc), op(Return)} << QByteArray("2\n")
        << false;
    // Word 0 calls 3, which calls 5. The two Returns lead to word 4 and then to word 1, so each
    // level needs its own return address.
    QTest::newRow("nested Gosub") << Words{op(Gosub, 3), P,       op(End),   op(Gosub, 5),
                                           op(Return),   op(Inc), op(Return)}
                                  << QByteArray("1\n") << false;
    QTest::newRow("Return without Gosub ends") << Words{op(Return), P} << QByteArray() << false;
    QTest::newRow("End") << Words{P, op(End), P} << QByteArray("0\n") << false;
    QTest::newRow("Goto past the program ends") << Words{op(Goto, 10), P} << QByteArray() << false;
    // Compare the next row: address 100 is ordinary memory with nothing in it, so the program ends
    // there and does not come back to the Print.
    QTest::newRow("Gosub into empty memory ends")
        << Words{op(Gosub, 100), P} << QByteArray() << false;
    // 250 lies above the built-in routines 240 to 246 that the tests below call. Such a call
    // returns at once, and the program goes on to print 4.
    QTest::newRow("unused routine returns")
        << Words{op(Gosub, 250), op(SetA, 4), P} << QByteArray("4\n") << false;
    // Neither the unknown opcode 0x7F with its parameter nor a word of 0 may change A or end the
    // program.
    QTest::newRow("unknown opcodes do nothing")
        << Words{op(0x7F, 0x12), 0, op(Nop), op(SetA, 6), P} << QByteArray("6\n") << false;
    // The outputs drive 0x0A and the pull-ups add 0xF0, so the pins read 0xFA, or 250. The lowest
    // bit of that is clear, which gives the 0.
    QTest::newRow("pins")
        << Words{op(SetPdir, 0x0F), op(SetPout, 0x0A), op(SetPullup, 0xF0), op(Pin), P, op(Pin0), P}
        << QByteArray("250\n0\n") << false;
    QTest::newRow("Pout = A") << Words{op(SetA, 0x55), op(SetPdir, 0xFF), op(PoutA), op(Pin), P}
                              << QByteArray("85\n") << false;
    QTest::newRow("Pulldown") << Words{op(SetPullup, 0xFF), op(SetPulldown, 0x0F), op(Pin), P}
                              << QByteArray("240\n") << false;
    // The second Print would come after 5 seconds, far beyond the 100 ms of the test, so one line
    // and a program still running are expected.
    QTest::newRow("waits in a long delay")
        << Words{op(SetA, 8), P, op(DelayS, 5), P} << QByteArray("8\n") << true;
}

// The board starts a 'p' block by itself once the last word has arrived. The program must still be
// in RAM unchanged afterwards, whether it has ended or not.
void TestSimCore::program() {
    QFETCH(Words, program);
    QFETCH(QByteArray, expected);
    QFETCH(bool, stillRunning);
    Rig r;
    r.send(block('p', program));
    r.run(100);
    QCOMPARE(r.take(), expected);
    QCOMPARE(r.board.running(), stillRunning);
    QCOMPARE(r.board.ramProgram(), std::vector<std::uint16_t>(program.begin(), program.end()));
}

void TestSimCore::inputWaitsForHostNumber() {
    Rig r;
    r.send(block('p', {op(Input), op(Print), op(Goto, 0)}));
    r.run(20);
    QCOMPARE(r.take(), QByteArray());
    QVERIFY(r.board.running());
    r.send("A");  // queries are answered while the program waits
    QCOMPARE(r.take(), QByteArray("0\n"));
    r.send("42\r");
    r.run(5);
    QCOMPARE(r.take(), QByteArray("42\n"));
    // Both numbers arrive at once, and successive turns of the loop take them in order. They are
    // reduced to 8 bits like the values of sets: 300 gives 44 and -1 gives 255.
    r.send("300\r-1\r");
    r.run(5);
    QCOMPARE(r.take(), QByteArray("44\n255\n"));

    // A number typed before the program asks for it is kept for it.
    Rig early;
    early.send(block('p', {op(DelayMs, 50), op(Input), op(Print)}) + "17\r");
    early.run(100);
    QCOMPARE(early.take(), QByteArray("17\n"));
}

void TestSimCore::delays_data() {
    QTest::addColumn<int>("opcode");
    QTest::addColumn<int>("param");
    QTest::addColumn<double>("expectedMs");
    // The cast makes the value match the int column; without it the row would hold an Op.
    QTest::newRow("us") << int(DelayUs) << 200 << 0.2;
    QTest::newRow("ms") << int(DelayMs) << 25 << 25.0;
    QTest::newRow("s") << int(DelayS) << 2 << 2000.0;
    QTest::newRow("min") << int(DelayMin) << 1 << 60000.0;
}

// The program prints right after the delay, so the time of the first output measures it.
void TestSimCore::delays() {
    QFETCH(int, opcode);
    QFETCH(int, param);
    QFETCH(double, expectedMs);
    Rig r;
    r.send(block('p', {op(opcode, param), op(Print)}));
    const double at = r.runUntilOutput(expectedMs + 100);
    QCOMPARE(r.take(), QByteArray("0\n"));
    // The delay may not be short. The 1 ms allowed above it covers the rig's smallest step and the
    // time the bytes take on the line.
    QVERIFY2(at >= expectedMs && at <= expectedMs + 1.0, qPrintable(QString::number(at)));
}

void TestSimCore::runawayProgramIsBoundedAndAnswers() {
    // 256 x 256 turns of a tight loop: about 66,000 instructions and no delay.
    Rig r;
    // C and D start at 0, so each loop makes 256 turns. C runs down once for every turn of D,
    // which takes 256 * 257 = 65,792 instructions before the Print.
    r.send(block('p', {op(CLoop, 0), op(DLoop, 0), op(Print), op(End)}));
    r.now += 10000;  // one call covering ten seconds must not run it all
    r.settle();
    QVERIFY(r.board.running());
    // The program never writes A, so this 7 is also what its own Print sends at the very end.
    r.send("R7\rA");
    QCOMPARE(r.take(), QByteArray("7\n"));

    int calls = 0;
    // The limit of 1000 keeps the test from hanging if the program does not end.
    while (r.board.running() && calls < 1000) {
        r.now += 10000;
        r.settle();
        ++calls;
    }
    QVERIFY(!r.board.running());
    // The 1 stands for the ten-second settle() above the loop. Far fewer calls than this would
    // mean that single calls ran more instructions than the limit.
    QVERIFY2(calls + 1 >= 256 * 257 / qrsim::Board::kMaxStepsPerAdvance,
             qPrintable(QString::number(calls)));
    QCOMPARE(r.take(), QByteArray("7\n"));
}

void TestSimCore::stopAndGo() {
    Rig r;
    r.send(block('p', {op(Inc), op(DelayMs, 10), op(Goto, 0)}));
    r.run(55);
    const int before = r.board.registers().a;
    // Inc runs at about 0, 10, 20, 30, 40 and 50 ms, which makes six, or five if small delays push
    // the last one past 55 ms.
    QVERIFY(before >= 5 && before <= 6);
    r.send("I");
    QVERIFY(!r.board.running());
    r.run(100);
    // Stopping leaves the registers alone, so the count stands still and Go carries on from it.
    QCOMPARE(int(r.board.registers().a), before);
    r.send("J");
    QVERIFY(r.board.running());
    r.run(55);
    QVERIFY(r.board.registers().a >= before + 5);

    // Go after the program has ended starts it again.
    Rig again;
    again.send(block('p', {op(Inc), op(Print), op(End)}));
    again.run(5);
    QCOMPARE(again.take(), QByteArray("1\n"));
    // The restart does not clear A: the second run raises the 1 to 2.
    again.send("J");
    again.run(5);
    QCOMPARE(again.take(), QByteArray("2\n"));
}

void TestSimCore::eepromProgram() {
    Rig r;
    r.send(block('e', {op(SetA, 42), op(Print)}));
    r.run(20);
    QCOMPARE(r.take(), QByteArray());  // stored, not run
    QVERIFY(r.board.ramProgram().empty());
    QCOMPARE(r.board.eepromProgram().size(), std::size_t(2));
    r.send("J");  // no RAM program: Go runs the stored one
    r.run(5);
    QCOMPARE(r.take(), QByteArray("42\n"));

    // The RAM program runs without touching the stored one, which the power-on below proves by
    // printing 42 and not 1.
    r.send(block('p', {op(SetA, 1), op(Print)}));
    r.run(5);
    QCOMPARE(r.take(), QByteArray("1\n"));

    r.board.powerOn(r.now);  // power-on runs the stored program, RAM is gone
    r.run(5);
    QCOMPARE(r.take(), QByteArray("42\n"));
    QVERIFY(r.board.ramProgram().empty());
    QCOMPARE(r.board.eepromProgram().size(), std::size_t(2));
}

void TestSimCore::blocks_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<Words>("program");
    QTest::addColumn<int>("table1");

    // Entry 1 of the sine table, which a fresh board holds. Rows that expect it check that the
    // waveform table was not replaced.
    const int sine1 = qrsim::sineTable()[1];
    Words nops(300, op(Nop));
    QTest::newRow("complete p block") << block('p', {op(SetA, 5), op(End)}) << QByteArray()
                                      << Words{op(SetA, 5), op(End)} << sine1;
    // The A ends the block after one of its three words and is answered with 0. The R5 after it
    // must then be read as a command and not as a program word.
    QTest::newRow("letter aborts p block, is answered, parser recovers")
        << QByteArray("p3\r261\rAR5\rA") << QByteArray("0\n5\n") << Words{} << sine1;
    QTest::newRow("digits after an abort are no program")
        << QByteArray("p2\r261\rI513\r") << QByteArray() << Words{} << sine1;
    // The 44 words beyond the limit must still be read as part of the block; the A after them is
    // answered as usual.
    QTest::newRow("oversized program keeps 256 words")
        << block('p', nops) + "A" << QByteArray("0\n") << Words(256, op(Nop)) << sine1;
    // 8193 is Goto 1 and 18688 is End. Line feeds and blank lines do not count as words, or the
    // count of 2 would be used up too early.
    QTest::newRow("empty lines inside a block")
        << QByteArray("p2\r\n8193\r\n\r\n18688\r\n") << QByteArray() << Words{8193, 18688} << sine1;
    QTest::newRow("negative count loads nothing")
        << QByteArray("p-3\rA") << QByteArray("0\n") << Words{} << sine1;
    // Entry 1 is 255 - 1 = 254.
    QTest::newRow("Q table") << tableBlock([](int i) { return 255 - i; }) + "A" << QByteArray("0\n")
                             << Words{} << 254;
    QTest::newRow("Q kept to 8 bits")
        << tableBlock([](int) { return 300; }) << QByteArray() << Words{} << 44;
    // If values went straight into the table, entry 1 would be 2 here. It keeps the sine value, so
    // a table takes effect only when all of it has arrived.
    QTest::newRow("aborted Q keeps the old table")
        << QByteArray("Q1\r2\r3\rA") << QByteArray("0\n") << Words{} << sine1;
}

void TestSimCore::blocks() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    QFETCH(Words, program);
    QFETCH(int, table1);
    Rig r;
    r.send(input);
    r.run(50);
    QCOMPARE(r.take(), expected);
    QCOMPARE(r.board.ramProgram(), std::vector<std::uint16_t>(program.begin(), program.end()));
    QCOMPARE(int(r.board.table()[1]), table1);
}

void TestSimCore::scopeRoutines() {
    // With a ramp as waveform table, AD0 reads the table index, which moves
    // one entry per millisecond.
    Rig r;
    r.send(tableBlock([](int i) { return i; }));
    r.send(block('p', {op(Gosub, 242), op(End)}));
    const double start = r.now;
    const double first = r.runUntilOutput(1000);
    // 256 samples 1 ms apart span 255 ms, so earlier output would mean that samples were sent
    // while the capture still ran.
    QVERIFY2(first >= start + 255, "the block is captured before it is sent");
    // 256 lines of up to 4 bytes take about 10 ms on the line, well within these 50.
    r.run(50);
    const QList<int> ad0 = numbers(r.take());
    QCOMPARE(ad0.size(), 256);
    // The capture may begin anywhere in the table, so just the distance between neighbours is
    // checked, with 255 followed by 0.
    for (int i = 1; i < ad0.size(); ++i) QCOMPARE(ad0[i], (ad0[i - 1] + 1) % 256);
    QVERIFY(!r.board.running());

    // Scope AD0/1: pairs, AD1 rising towards PWM1 through the low-pass.
    Rig pair;
    // O255 gives PWM1 its full value, the level that AD1 climbs to during the capture.
    pair.send(tableBlock([](int i) { return i; }) + "O255\r");
    pair.send(block('p', {op(Gosub, 243), op(End)}));
    pair.run(400);
    const QList<int> v = numbers(pair.take());
    QCOMPARE(v.size(), 512);
    // Even places hold AD0 and odd places AD1, so each value is compared with the one two places
    // before it.
    for (int i = 2; i < v.size(); i += 2) {
        QCOMPARE(v[i], (v[i - 2] + 1) % 256);
        QVERIFY(v[i + 1] >= v[i - 1]);
    }
    QVERIFY(v[1] < 10);
    // With the filter's time constant of 100 ms, 255 ms bring AD1 to about 92 percent of 255, or
    // 235: high, but not yet at the end value.
    QVERIFY(v[511] > 200 && v[511] < 255);

    // Routines 240, 241 and 244 act at once.
    Rig quick;
    quick.send(tableBlock([](int) { return 0; }));
    // Routine 240 copies A into vfreq and 241 copies it into wref, hence the two different values.
    // Routine 244 brings the sine table back in place of the zeros sent above.
    quick.send(block(
        'p', {op(SetA, 7), op(Gosub, 240), op(SetA, 2), op(Gosub, 241), op(Gosub, 244), op(End)}));
    quick.run(5);
    QCOMPARE(int(quick.board.registers().vfreq), 7);
    QCOMPARE(int(quick.board.registers().wref), 2);
    QVERIFY(quick.board.table() == qrsim::sineTable());
}

void TestSimCore::ddsAndSweepRoutines() {
    // The ramp table makes each sample equal to its table index, so the differences between
    // samples show how far the index moved.
    const auto runScope = [](int routine, int a) {
        Rig r;
        r.send(tableBlock([](int i) { return i; }));
        r.send(block('p', {op(SetA, a), op(Gosub, routine), op(End)}));
        r.run(400);
        return numbers(r.take());
    };
    // Adding 256 before the remainder lets a step over the end of the table count correctly: from
    // 255 to 0 is (0 - 255 + 256) % 256 = 1. The result has one entry fewer than the samples.
    const auto steps = [](const QList<int>& v) {
        QList<int> d;
        for (int i = 1; i < v.size(); ++i) d << (v[i] - v[i - 1] + 256) % 256;
        return d;
    };

    const QList<int> held = runScope(245, 0);  // DDS at 0 Hz holds the output
    QCOMPARE(held.size(), 256);
    QVERIFY(std::all_of(held.begin(), held.end(), [&](int x) { return x == held[0]; }));

    // 4 Hz = 1024 table entries per second: steps of one entry, now and then two.
    const QList<int> dds = steps(runScope(245, 4));
    QCOMPARE(dds.size(), 255);
    QVERIFY(std::all_of(dds.begin(), dds.end(), [](int d) { return d == 1 || d == 2; }));
    // The index moves 1.024 entries per sample, so about 6 of the 255 steps are two. Without any,
    // the rate would have been rounded to 1000 entries per second.
    QVERIFY(dds.contains(2));

    // Sweep: the step per sample grows from nearly nothing to A/4 entries.
    const QList<int> sweep = steps(runScope(246, 64));
    QCOMPARE(sweep.size(), 255);
    QVERIFY(sweep.first() <= 1);
    // A is 64, so the last step should be about 64 / 4 = 16 entries, give or take one for rounding
    // to whole entries.
    QVERIFY(sweep.last() >= 15 && sweep.last() <= 17);
    // Rounding can make a step smaller than the one just before it, so steps 16 samples apart are
    // compared.
    for (int i = 16; i < sweep.size(); i += 16) QVERIFY(sweep[i] >= sweep[i - 16]);
}

// The routine needs some 256 ms to capture, and the stop comes after 100. The samples taken so far
// are dropped, and Go continues behind the Gosub, so 9 is the only output.
void TestSimCore::routineCutShortByStop() {
    Rig r;
    r.send(block('p', {op(Gosub, 242), op(SetA, 9), op(Print)}));
    r.run(100);
    r.send("I");
    r.run(300);
    QCOMPARE(r.take(), QByteArray());
    r.send("J");
    r.run(10);
    QCOMPARE(r.take(), QByteArray("9\n"));
}

void TestSimCore::analogueInputs() {
    Rig r;
    r.send(tableBlock([](int i) { return i; }));
    // Setting the clock directly picks the table index that E reads: 10.5 ms gives entry 10, and
    // 300.2 ms gives 300 - 256 = 44.
    r.now = 10.5;
    r.send("E");
    r.now = 300.2;
    r.send("E");
    QCOMPARE(r.take(), QByteArray("10\n44\n"));

    r.send("O255\rP100\rFG");
    // The outputs have just been set and no time has passed, so the filtered inputs still read 0.
    QCOMPARE(r.take(), QByteArray("0\n0\n"));
    r.run(100);
    r.send("FG");  // one time constant: 1 - 1/e of the way
    // 255 * 0.632 is 161 and 100 * 0.632 is 63, both rounded down.
    QCOMPARE(r.take(), QByteArray("161\n63\n"));
    r.run(1000);
    r.send("FG");
    QCOMPARE(r.take(), QByteArray("255\n100\n"));

    r.board.forceAnalog(0, 77, r.now);
    r.board.forceAnalog(2, 5, r.now);
    r.send("EG");
    QCOMPARE(r.take(), QByteArray("77\n5\n"));
    // An empty value ends the forcing. The input then reads its modelled level again, which is
    // still 100.
    r.board.forceAnalog(2, std::nullopt, r.now);
    r.send("G");
    QCOMPARE(r.take(), QByteArray("100\n"));

    r.send("K15\rL5\r");
    r.board.forcePins(0xAA);  // inputs read the forced level, outputs their own
    r.send("H");
    // The low four pins are outputs and give 5; the others take 0xA0 from the forced level.
    // Together that is 0xA5, or 165.
    QCOMPARE(r.take(), QByteArray("165\n"));
}

void TestSimCore::noiseIsSeededAndBounded() {
    const auto readings = [](std::uint64_t seed) {
        // The 3 is the noise limit, which allows 128 - 3 to 128 + 3, the range of 125 to 131
        // checked below.
        Rig r(qrsim::BoardConfig{seed, 3, false});
        r.send("P128\r");
        // Two seconds are 20 time constants, so the filter has settled at 128 and what variation
        // remains is noise.
        r.run(2000);
        for (int i = 0; i < 200; ++i) {
            r.send("G");
            r.now += 1;
        }
        return numbers(r.take());
    };
    const QList<int> a = readings(5);
    QCOMPARE(a.size(), 200);
    QCOMPARE(readings(5), a);
    QVERIFY(readings(6) != a);
    QVERIFY(std::all_of(a.begin(), a.end(), [](int x) { return x >= 125 && x <= 131; }));
    // At least one reading must differ from the first; a board without noise would pass the range
    // check too.
    QVERIFY(std::count(a.begin(), a.end(), a[0]) < a.size());
}

void TestSimCore::linePacing_data() {
    QTest::addColumn<bool>("useStream");
    QTest::newRow("program printing in a loop") << false;
    QTest::newRow("stream at full rate") << true;
}

void TestSimCore::linePacing() {
    QFETCH(bool, useStream);
    Rig r;
    if (useStream)
        r.board.startStream({qrsim::StreamKind::Ramp, 0, std::nullopt, 0}, r.now);
    else
        r.send(block('p', {op(Print), op(Inc), op(Goto, 0)}));
    r.run(1000);
    // 1,000,000 baud with 10 bits per byte: 100,000 bytes a second at most.
    const qsizetype bytes = r.out.size();
    // The lower limit shows that the line is kept busy. The upper one allows 100 bytes over, which
    // is 1 ms of line time.
    QVERIFY2(bytes >= 99000 && bytes <= 100100, qPrintable(QString::number(bytes)));
    QVERIFY(r.board.pendingOutput() <= 512);  // the backlog stays bounded
    const QList<int> v = numbers(r.out);
    // Holding back output must not lose or repeat any: the values still go up by one, with 255
    // followed by 0.
    for (int i = 1; i < v.size(); ++i) QCOMPARE(v[i], (v[i - 1] + 1) % 256);
}

// The request names the kind, the rate per second and the count. A rate of 0 means as fast as the
// line allows.
void TestSimCore::streams_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("crlf");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("ramp") << QByteArray("stream ramp 0 3") << false << QByteArray("0\n1\n2\n");
    QTest::newRow("ramp wraps") << QByteArray("stream ramp 0 258") << false << [] {
        QByteArray e;
        for (int i = 0; i < 258; ++i) e += QByteArray::number(i % 256) + '\n';
        return e;
    }();
    // The count is of values and not of pairs, so 6 gives three pairs.
    QTest::newRow("pairs") << QByteArray("stream pairs 0 6") << false
                           << QByteArray("0\n255\n1\n254\n2\n253\n");
    QTest::newRow("bits") << QByteArray("stream bits 0 3") << false << QByteArray("0\n1\n2\n");
    QTest::newRow("const") << QByteArray("stream const:7 0 2") << false << QByteArray("7\n7\n");
    // The constant is not cut to 8 bits, unlike the values of the board's own commands.
    QTest::newRow("const above 8 bits")
        << QByteArray("stream const:300 0 1") << false << QByteArray("300\n");
    // The values start at 2 to the power of 31, one more than a signed 32-bit number can hold.
    QTest::newRow("big") << QByteArray("stream big 0 2") << false
                         << QByteArray("2147483648\n2147483649\n");
    // This kind sends no line ends, so the count of 12 is a number of bytes.
    QTest::newRow("digits") << QByteArray("stream digits 0 12") << false
                            << QByteArray("012345678901");
    // Values alternate between x and y on a circle around 128 with radius 127: first (255, 128),
    // then (254, 131).
    QTest::newRow("xy circle") << QByteArray("stream xy 0 4") << false
                               << QByteArray("255\n128\n254\n131\n");
    QTest::newRow("crlf") << QByteArray("stream ramp 0 2") << true << QByteArray("0\r\n1\r\n");
}

void TestSimCore::streams() {
    QFETCH(QByteArray, request);
    QFETCH(bool, crlf);
    QFETCH(QByteArray, expected);
    Rig r;
    r.board.setCrlf(crlf);
    QCOMPARE(qrsim::handleControl(r.board, request.toStdString(), r.now).text, std::string("ok"));
    r.run(100);
    QCOMPARE(r.take(), expected);
    // A stream with a count ends by itself once the last value is sent.
    QVERIFY(!r.board.streaming());
}

void TestSimCore::pacedStream() {
    Rig r;
    r.board.forceAnalog(0, 33, 0);
    // Without a count the stream goes on until "stream off". At 100 values a second, the 1000 ms
    // below bring 100, give or take one at the edges.
    QCOMPARE(qrsim::handleControl(r.board, "stream adc0 100", 0).text, std::string("ok"));
    r.run(1000);
    const QList<int> v = numbers(r.take());
    QVERIFY2(v.size() >= 99 && v.size() <= 101, qPrintable(QString::number(v.size())));
    QVERIFY(std::all_of(v.begin(), v.end(), [](int x) { return x == 33; }));
    QCOMPARE(qrsim::handleControl(r.board, "stream off", r.now).text, std::string("ok"));
    r.run(100);
    QCOMPARE(r.take(), QByteArray());

    // Random bytes: raw bytes, not lines, and the same for the same seed.
    const auto random = [](std::uint64_t seed) {
        Rig x(qrsim::BoardConfig{seed, 0, false});
        qrsim::handleControl(x.board, "stream random 0 1000", 0);
        x.run(50);
        return x.take();
    };
    const QByteArray a = random(3);
    QCOMPARE(a.size(), 1000);
    QCOMPARE(random(3), a);
    QVERIFY(random(4) != a);
}

void TestSimCore::floodedBoardStopsReading() {
    qrsim::Board board;
    const std::string flood(qrsim::Board::kInboxCapacity, 'A');
    board.hostBytes(flood, 0);
    // The output is deliberately not fetched here; the Rig used below would empty the buffer as it
    // goes.
    board.advance(0);
    // Nothing has left on the line yet, so the board stops taking commands
    // once its transmit buffer is full, instead of growing it.
    QVERIFY(board.pendingOutput() <= 512);
    // More than half of the queries must still be waiting in the inbox.
    QVERIFY(board.inboxSpace() < qrsim::Board::kInboxCapacity / 2);

    Rig r;
    r.send(QByteArray::fromStdString(flood));
    r.run(200);
    // Once the output is taken, every query that had to wait is answered: the board delays
    // commands but loses none.
    QCOMPARE(r.take(), QByteArray("0\n").repeated(qrsim::Board::kInboxCapacity));
}

void TestSimCore::control_data() {
    QTest::addColumn<QByteArrayList>("requests");
    QTest::addColumn<QByteArrayList>("replies");

    QByteArray table = "ok ";
    for (int i = 0; i < 256; ++i)
        table += (i ? "," : "") + QByteArray::number(qrsim::sineTable()[i]);

    QTest::newRow("ping") << QByteArrayList{"ping"} << QByteArrayList{"ok"};
    QTest::newRow("set and get a variable")
        << QByteArrayList{"get a", "set a 5", "get a", "set d 255", "get d"}
        << QByteArrayList{"ok 0", "ok", "ok 5", "ok", "ok 255"};
    // A value outside 0 to 255 is refused here, whereas the host's set commands wrap it.
    QTest::newRow("bad variable values")
        << QByteArrayList{"set a 256", "set a x", "set a -1"}
        << QByteArrayList{"err bad value", "err bad value", "err bad value"};
    QTest::newRow("unknown keys") << QByteArrayList{"get nope", "set nope 1"}
                                  << QByteArrayList{"err unknown key", "err unknown key"};
    // After "auto" the input reads the model again, which gives 127 at time 0, where control()
    // holds the clock.
    QTest::newRow("force an input")
        << QByteArrayList{"set ad0 77", "get ad0", "set ad0 auto", "get ad0"}
        << QByteArrayList{"ok", "ok 77", "ok", "ok 127"};
    QTest::newRow("force the pins")
        << QByteArrayList{"set pin 5", "get pin", "set pin auto", "get pin"}
        << QByteArrayList{"ok", "ok 5", "ok", "ok 0"};
    // An empty program gives "ok " with the blank still there, so the expected text needs it too.
    QTest::newRow("state") << QByteArrayList{"get running", "get program", "get eeprom",
                                             "get received"}
                           << QByteArrayList{"ok 0", "ok ", "ok ", "ok 0"};
    QTest::newRow("registers") << QByteArrayList{"get pout", "get pwm2", "get vfreq", "get wref"}
                               << QByteArrayList{"ok 0", "ok 0", "ok 0", "ok 0"};
    QTest::newRow("table") << QByteArrayList{"get table"} << QByteArrayList{table};
    QTest::newRow("eol") << QByteArrayList{"set eol crlf", "get eol", "set eol cr"}
                         << QByteArrayList{"ok", "ok crlf", "err bad value"};
    QTest::newRow("knobs") << QByteArrayList{"set silent 1", "set silent 2", "set replydelay 20",
                                             "set replydelay -1"}
                           << QByteArrayList{"ok", "err bad value", "ok", "err bad value"};
    QTest::newRow("streams") << QByteArrayList{"stream ramp 10",    "stream off",
                                               "stream bogus 1",    "stream ramp x",
                                               "stream ramp 1 0.5", "stream",
                                               "stream const:x 1"}
                             << QByteArrayList{"ok",
                                               "ok",
                                               "err unknown stream kind",
                                               "err bad rate",
                                               "err bad count",
                                               "err usage: stream KIND RATE [COUNT] | stream off",
                                               "err bad value"};
    QTest::newRow("reset") << QByteArrayList{"set a 5", "reset", "get a"}
                           << QByteArrayList{"ok", "ok", "ok 0"};
    // Extra words after a request make it unknown, but a CR at its end is accepted.
    QTest::newRow("nonsense") << QByteArrayList{"", "frobnicate", "get", "ping extra", "get a\r"}
                              << QByteArrayList{"err empty request", "err unknown request",
                                                "err unknown request", "err unknown request",
                                                "ok 0"};
}

// All requests of a row go to the same board, so a "get" sees what an earlier "set" did.
void TestSimCore::control() {
    QFETCH(QByteArrayList, requests);
    QFETCH(QByteArrayList, replies);
    qrsim::Board board;
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const auto reply = qrsim::handleControl(board, requests[i].toStdString(), 0);
        QCOMPARE(QByteArray::fromStdString(reply.text), replies[i]);
        // None of the rows asks for the line to be cut or restored, so the caller must be given
        // nothing to do.
        QCOMPARE(reply.action, qrsim::ControlAction::None);
    }
}

void TestSimCore::controlSendAndDrop() {
    Rig r;
    // The doubled backslashes put the escapes themselves into the request; the board side turns
    // them into bytes.
    QCOMPARE(qrsim::handleControl(r.board, "send 12\\x00\\r\\n", 0).text, std::string("ok"));
    r.settle();
    // The explicit length is needed to compare past the zero byte.
    QCOMPARE(r.take(), QByteArray("12\0\r\n", 5));
    QCOMPARE(qrsim::handleControl(r.board, "send \\q", 0).text, std::string("err bad escape"));
    // The action in the reply asks the caller to cut the line or bring it back.
    QCOMPARE(qrsim::handleControl(r.board, "drop", 0).action, qrsim::ControlAction::Drop);
    QCOMPARE(qrsim::handleControl(r.board, "restore", 0).action, qrsim::ControlAction::Restore);
}

void TestSimCore::escapes_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("plain") << QByteArray("abc 1") << true << QByteArray("abc 1");
    QTest::newRow("controls") << QByteArray("a\\rb\\n\\t") << true << QByteArray("a\rb\n\t");
    QTest::newRow("backslash") << QByteArray("\\\\") << true << QByteArray("\\");
    QTest::newRow("hex") << QByteArray("\\x00\\xff\\x4A") << true << QByteArray("\0\xff\x4a", 3);
    QTest::newRow("unknown escape") << QByteArray("\\q") << false << QByteArray();
    // Two hex digits are required; a single one is not taken as a short number.
    QTest::newRow("short hex") << QByteArray("\\x4") << false << QByteArray();
    QTest::newRow("bad hex") << QByteArray("\\xZZ") << false << QByteArray();
    QTest::newRow("trailing backslash") << QByteArray("ab\\") << false << QByteArray();
}

void TestSimCore::escapes() {
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(QByteArray, bytes);
    const auto decoded = qrsim::decodeEscapes(text.toStdString());
    // A failed QCOMPARE leaves the function, so the result is dereferenced below only when it
    // holds a value.
    QCOMPARE(decoded.has_value(), valid);
    if (valid) QCOMPARE(QByteArray::fromStdString(*decoded), bytes);
}

// This main creates no application object and runs no event loop; the tests need neither, as they
// step the time themselves.
QTEST_APPLESS_MAIN(TestSimCore)
#include "test_sim_core.moc"
