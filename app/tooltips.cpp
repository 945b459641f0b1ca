/*
 * Gives the window's controls their explanations from one table that pairs object names with
 * texts. The fixed entries for the controls and the ones supplied with the bench's mode facts are
 * joined once, during static initialisation, and the result is only read after that. ApplyToolTips
 * walks this table and looks each name up in an object tree, while ToolTipFor answers for a single
 * name without needing any object. Both rely on the object names matching the table exactly, and a
 * name that matches nothing is passed over without a message. SetExplanation does the actual
 * setting and also serves callers whose text changes while the program runs.
 */
#include "app/tooltips.h"

#include "app/tooltips_p.h"

#include <QAction>
#include <QWidget>

#include "bench/modefacts.h"

namespace app {

namespace {

// Instruction buttons say what the line they add does; each row's field is at its right end.
const std::vector<std::pair<const char*, const char*>> kControls = {
    // Editor view: the listing and the instruction grid.
    {"ListBox1",
     "The program. A button adds its line above the selected line; Delete removes the selected "
     "line"},
    {"Button1", "A = value: sets A to the value in the field at the end of this row"},
    {"Button2", "B = value: sets B to the value in the field at the end of this row"},
    {"Button3", "C = value: sets C to the value in the field at the end of this row"},
    {"Button4", "D = value: sets D to the value in the field at the end of this row"},
    {"Edit1", "Value for A =, B =, C =, D =: decimal, 0x hex or 0b binary"},
    {"Button5", "Pout = value: the levels of the output pins (bit 0 = pin 0)"},
    {"Button6", "Pdir = value: which pins are outputs (a set bit makes its pin an output)"},
    {"Button7", "Pullup = value: pull-up resistors of the input pins"},
    {"Button8", "Pulldown = value: pull-down resistors of the input pins"},
    {"Edit2", "Value for Pout =, Pdir =, Pullup =, Pulldown =: decimal, 0x hex or 0b binary"},
    {"Button9", "PWM1 = value: duty of PWM output 1, 0 to 255"},
    {"Button10", "PWM2 = value: duty of PWM output 2, 0 to 255"},
    {"Button11", "A = A And value: keeps only the bits of A that are set in the value"},
    {"Button12", "A = A Or value: sets the bits of the value in A"},
    {"Edit3", "Value for PWM1 =, PWM2 =, A And, A Or: decimal, 0x hex or 0b binary"},
    {"Button13", "Waits the number of microseconds in the field at the end of this row"},
    {"Button14", "Waits the number of milliseconds in the field at the end of this row"},
    {"Button15", "Waits the number of seconds in the field at the end of this row"},
    {"Button16", "Waits the number of minutes in the field at the end of this row"},
    {"Edit4", "Time for the Delay buttons, 0 to 255 (µs, ms, s or min by the button)"},
    {"Button17",
     "Places a new label here, numbered one above the field at the end of this row; jumps "
     "then find it by that number"},
    {"Button18", "Jumps to the label numbered in the field at the end of this row"},
    {"Button19",
     "Calls the subroutine at the label in the field at the end of this row (Return comes "
     "back); 240 to 255 are the board's built-in routines, see Help"},
    {"Button20", "Jumps to the label in the field at the end of this row when A equals B"},
    {"Edit5",
     "Label number for Label L (the new label gets this number + 1), Goto, Gosub and "
     "If A=B Goto"},
    {"Button21", "Jumps to the label in the field at the end of this row when A > B"},
    {"Button22", "Jumps to the label in the field at the end of this row when A < B"},
    {"Button23",
     "Counts C down by 1 and jumps to the label in the field at the end of this row unless C "
     "is then 0: a loop that runs C times"},
    {"Button24",
     "Counts D down by 1 and jumps to the label in the field at the end of this row unless D "
     "is then 0: a loop that runs D times"},
    {"Edit6", "Label number for If A>B Goto, If A<B Goto, C*Goto and D*Goto"},
    {"Button25", "Adds 1 to A (255 + 1 gives 0)"},
    {"Button26", "Takes 1 from A (0 - 1 gives 255)"},
    {"Button27", "A plus B into A (low 8 bits)"},
    {"Button28", "A minus B into A (low 8 bits)"},
    {"Button29", "A times B into A (low 8 bits)"},
    {"Button30", "A divided by B into A, a whole number"},
    {"Button31", "Bitwise AND of A and B into A"},
    {"Button32", "Bitwise OR of A and B into A"},
    {"Button33", "Bitwise exclusive OR of A and B into A"},
    {"Button34", "Shifts A left by one bit (doubles it)"},
    {"Button35", "Shifts A right by one bit (halves it)"},
    {"Button36", "Inverts every bit of A"},
    {"Button37", "Copies A into B"},
    {"Button38", "Copies B into A"},
    {"Button39", "Copies A into C"},
    {"Button40", "Copies C into A"},
    {"Button41", "Copies A into D"},
    {"Button42", "Copies D into A"},
    {"Button43", "Reads the board's data memory at address B into A, then adds 1 to B"},
    {"Button44", "Writes A to the board's data memory at address B, then adds 1 to B"},
    {"Button45", "Reads analogue input AD0 into A (0 to 255)"},
    {"Button46", "Reads analogue input AD1 into A (0 to 255)"},
    {"Button47", "Reads analogue input AD2 into A (0 to 255)"},
    {"Button48", "Reads the eight input pins into A"},
    {"Button49", "Reads input pin 0 into A (0 or 1)"},
    {"Button50",
     "Waits for a number from this window (the field at the bottom left, sent with Enter) "
     "and puts it into A"},
    {"Button51",
     "Sends A to this window: it shows in the status line and feeds the plots Plotter, "
     "Plotter2, XY and Bit 0...7"},
    {"Button52", "Sets PWM output 1 to A"},
    {"Button53", "Sets PWM output 2 to A"},
    {"Button54", "Sets the output pins (Pout) to A"},
    {"Button55", "Returns from a subroutine to the line after its Gosub"},
    {"Button56", "Ends the program"},
    {"Button57", "Does nothing for one step"},
    {"Button58", "Adds a remark line with the text in the field at the end of this row"},
    {"Edit7", "Text of the remark line that Rem adds"},

    // Editor view: selectors, command buttons, terminal.
    {"ComboBox1",
     "The board: Pico, Nano, Tiny or CH32. It decides the DTR line and the bench's reference "
     "and PWM-frequency choices; Help shows its pins"},
    {"ComboBox2",
     "The serial port of the board: COM1: to COM15: (the board's USB devices in order) or a "
     "device path followed by a colon"},
    {"Button59", "Opens a program listing (*.qrun) or 256 sample values (*.dat)"},
    {"Button60",
     "Saves the program listing (*.qrun) or the 256 values of the last Plotter pass (*.dat)"},
    {"Button61", "Starts a new, empty program (no question asked)"},
    {"Button62", "Sends the program to the board and runs it from RAM"},
    {"Button63",
     "Stores the program in the board's EEPROM, where it stays and runs after the next "
     "power-on"},
    {"Button64", "Stops the board's program"},
    {"Button65", "Lets the board's program go on (or start) and shows what it prints"},
    {"Edit9",
     "A number for the board's program (Input A): type it and press Enter to send it; "
     "decimal, 0x hex or 0b binary"},
    {"Edit8",
     "Status line: \"COM open\" or \"COM error\" (the reason shows here then), and what the "
     "board's program prints"},

    // Menu.
    {"MenuItem1", "The program editor"},
    {"MenuItem2", "The bench: poll and set the board, send waveforms, plot"},
    {"MenuItem3", "The bench with the pins of the chosen board"},

    // Bench: the plot row (its mode buttons explain themselves in the mode table).
    {"Edit21", "Repeat time in seconds: 0 = one pass, negative = without pause"},
    {"Edit10",
     "Seconds per division of the AD and Port plots (10 divisions across, 50 samples each; "
     "0,2 gives 4 ms per sample)"},
    {"LabelLink",
     "The link to the board: \"COM open\", or \"COM error\" when the port could not be opened "
     "or the board was unplugged (it reopens by itself when the board comes back); \"COM in "
     "use\" when another program holds the port, \"no permission\" when you may not open it; in "
     "the bench, then whether the live poll (\"On\", \"Off\") is on"},
    {"LabelPlotStatus", "The plot: its mode and pass, whether it waits for data, or that it ended"},
    {"LabelBoardHint",
     "The board's program sends values nobody asked for; they mix with the readings until "
     "Stop ends the program"},

    // Bench: the In/Out group.
    {"Label1", "Variable A of the board, polled once a second"},
    {"Label2", "Variable B of the board, polled once a second"},
    {"Label3", "Variable C of the board, polled once a second"},
    {"Label4", "Variable D of the board, polled once a second"},
    {"Label5", "The board's eight input pins, polled once a second"},
    {"Label6", "Analogue input AD0, polled once a second"},
    {"Label7", "Analogue input AD1, polled once a second"},
    {"Label8", "Analogue input AD2, polled once a second"},
    {"Button75", "On: polls the board once a second (A to D, pins, AD0 to AD2)"},
    {"Button76", "Off: stops the poll"},
    {"Button77", "Sets the board's variable A to the value in the field at the right"},
    {"Edit11", "Value for A=: decimal, 0x hex or 0b binary"},
    {"Button78", "Sets the board's variable B to the value in the field at the right"},
    {"Edit12", "Value for B=: decimal, 0x hex or 0b binary"},
    {"Button79", "Sets the board's variable C to the value in the field at the right"},
    {"Edit13", "Value for C=: decimal, 0x hex or 0b binary"},
    {"Button80", "Sets the board's variable D to the value in the field at the right"},
    {"Edit14", "Value for D=: decimal, 0x hex or 0b binary"},
    {"Button92",
     "[Dat]: sends the 256 stored values (the last Plotter pass or an opened *.dat) as the "
     "board's waveform"},
    {"Button83", "[Sin]: sends a sine as the board's waveform"},
    {"Button84", "[Rect]: sends a square wave as the board's waveform"},
    {"Button85", "[Tri]: sends a triangle as the board's waveform"},
    {"Button81", "Stops the board's program, so that it no longer disturbs the readings"},
    {"Button82", "Lets the board's program go on (or start)"},
    {"Button86", "Sets the output pins (Pout) to the value in the field at the right"},
    {"Edit15", "Value for Pout=: decimal, 0x hex or 0b binary"},
    {"Button87", "Sets which pins are outputs (Pdir) to the value in the field at the right"},
    {"Edit16", "Value for Pdir=: decimal, 0x hex or 0b binary (a set bit makes an output)"},
    {"Button88", "Sets the pull-ups of the input pins to the value in the field at the right"},
    {"Edit17", "Value for Pullup=: decimal, 0x hex or 0b binary"},
    {"Button89", "Sets the pull-downs of the input pins to the value in the field at the right"},
    {"Edit18", "Value for Pulldown=: decimal, 0x hex or 0b binary"},
    {"Button90", "Sets PWM output 1 to the value in the field at the right (0 to 255)"},
    {"Edit19", "Value for PWM1: decimal, 0x hex or 0b binary"},
    {"Button91", "Sets PWM output 2 to the value in the field at the right (0 to 255)"},
    {"Edit20", "Value for PWM2: decimal, 0x hex or 0b binary"},
    {"ScrollBar1", "PWM output 1, 0 to 255: every step is sent at once"},
    {"Label9", "PWM output 1 as last set by its slider"},
    {"ScrollBar2", "PWM output 2, 0 to 255: every step is sent at once"},
    {"Label10", "PWM output 2 as last set by its slider"},
    {"ScrollBar3",
     "Reference voltage of the board's analogue inputs (the choices depend on the board)"},
    {"Label11", "Reference voltage of the analogue inputs"},
    {"ScrollBar4", "PWM frequency of the board (the choices depend on the board)"},
    {"Label12", "PWM frequency"},
};

// The controls' explanations and those of the mode buttons.
std::vector<std::pair<const char*, const char*>> WholeTable() {
    // A copy, because kControls is const and the mode entries have to be appended. It is a shallow
    // one: the pairs hold pointers, so the characters themselves stay where they are.
    std::vector<std::pair<const char*, const char*>> table = kControls;
    // The mode buttons take their texts from the mode facts, so a new mode brings its explanation
    // along and needs no entry in kControls. Only pointers are stored here, so the button names
    // and explanations must stay valid for as long as the table is used, which is until the
    // program ends.
    for (const bench::ModeFacts& facts : bench::AllModeFacts())
        table.emplace_back(facts.button, facts.explanation);
    return table;
}

// Has to stay below kControls: within one file, such objects are initialised in the order they are
// defined, and WholeTable would otherwise copy a vector that is not yet constructed. AllModeFacts
// also runs at this point, before the application object exists. The order between different
// source files is not fixed by the language, so what it returns must not depend on a global that
// another file initialises at run time.
const std::vector<std::pair<const char*, const char*>> kTable = WholeTable();

}  // namespace

// Hands out the joined table itself, mode buttons included, and not a copy. The reference stays
// good for the rest of the run, because the vector is const and is never rebuilt.
const std::vector<std::pair<const char*, const char*>>& ToolTipTable() {
    return kTable;
}

// Scans the table from the front and returns the first match, so for a name listed twice the entry
// from kControls wins over one from the mode facts. ApplyToolTips differs there: it sets every
// entry in turn and the last one stays. Names should therefore be unique across both sources. The
// scan is linear, which suits a table of this size and occasional lookups.
QString ToolTipFor(const QString& objectName) {
    for (const auto& [name, text] : kTable) {
        // The comparison is exact and case-sensitive: "Button76" gives "Off: stops the poll",
        // while "button76" finds nothing. The name is plain ASCII, so Latin-1 is enough for it,
        // but the text needs UTF-8: the micro sign in the entry for Edit4 takes two bytes there
        // and would show as two characters if read as Latin-1.
        if (objectName == QLatin1String(name)) return QString::fromUtf8(text);
    }
    // A null string, which callers can test with isEmpty().
    return {};
}

// Accepts any QObject, so that callers need not know whether a name belongs to a widget or to an
// action. An object that is neither, or a null target, is left alone, since both casts then give
// null. An empty text is valid and clears the explanation.
void SetExplanation(QObject* target, const QString& text) {
    if (auto* widget = qobject_cast<QWidget*>(target)) {
        // The plot's status line sets its explanation with every pass it shows; an unchanged
        // one would still notify the tooltip and accessibility machinery.
        if (widget->toolTip() == text && widget->accessibleDescription() == text) return;
        // Tooltip and accessible description are set as a pair, so a screen reader announces what
        // the mouse pointer shows. The test above skips the work only when both already match, so
        // a widget whose tooltip alone was changed elsewhere gets both back in step.
        widget->setToolTip(text);
        widget->setAccessibleDescription(text);
    } else if (auto* action = qobject_cast<QAction*>(target)) {
        // QAction has no accessible description, so the tooltip is all there is to set. A QMenu
        // displays it only while its toolTipsVisible property is on.
        action->setToolTip(text);
    }
}

// Call it once the controls exist and have their object names, since one created later gets
// nothing until the next call. Root must not be null. It may hold just part of the controls,
// because entries without a matching object are skipped. Calling it again is allowed, but it puts
// the table's text back on every object it finds, replacing whatever SetExplanation has put there
// in the meantime.
void ApplyToolTips(QObject* root) {
    for (const auto& [name, text] : kTable) {
        const QString objectName = QString::fromLatin1(name);
        // findChild searches the descendants at every depth but not root itself, hence the
        // separate test of root's own name. Asking for QObject and not QWidget lets the same
        // search find actions as well. Each entry costs a search of the tree, which is acceptable
        // when a window is built but not for something repeated with every update.
        QObject* target =
            root->objectName() == objectName ? root : root->findChild<QObject*>(objectName);
        // A null target is normal here: the table covers the editor, the menu and the bench, and
        // the given root need not contain them all.
        if (target != nullptr) SetExplanation(target, QString::fromUtf8(text));
    }
}

}  // namespace app
