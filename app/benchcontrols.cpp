/*
 * Turns clicks, entry texts and bar positions into commands on the board link, and puts labels and
 * poll readings on the form. Connect ties the form's widgets to the methods below; from there a
 * value is read or worded by a bench function and handed to parts_.client, through which all
 * sending goes. Polling is whatever Timer2 does: SetPollOn starts and stops it, and sending a
 * waveform turns it off.
 */
#include "app/benchcontrols.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <array>
#include <tuple>

#include "app/errorbox.h"
#include "app/fieldlook.h"
#include "app/portpresenter.h"
#include "bench/console.h"
#include "bench/profiles.h"
#include "link/numbertext.h"
#include "ui_form1.h"

namespace app {

// ui_ and port_ are references, so the form and the port presenter must outlive this object.
BenchControls::BenchControls(const FormParts& parts, PortPresenter& port)
    : parts_(parts), ui_(parts.ui), port_(port) {}

// Call it once: a second call would connect every lambda again and one click would send twice. The
// connections end with the window, not with this object, yet most lambdas hold this, so the object
// must last as long as the widgets can signal.
void BenchControls::Connect() {
    QObject* context = &parts_.window;
    QObject::connect(ui_.Button75, &QPushButton::clicked, context, [this] { SetPollOn(true); });
    QObject::connect(ui_.Button76, &QPushButton::clicked, context, [this] { SetPollOn(false); });
    // The set buttons: each sends its entry field's number under its letter.
    using T = devlink::SetTarget;
    const Ui::Form1Design& u = ui_;
    // One row wires both the button and the tint of its entry field, so a further set field needs
    // only a row here.
    const std::tuple<QPushButton*, QLineEdit*, T> sets[] = {
        {u.Button77, u.Edit11, T::A},      {u.Button78, u.Edit12, T::B},
        {u.Button79, u.Edit13, T::C},      {u.Button80, u.Edit14, T::D},
        {u.Button86, u.Edit15, T::Pout},   {u.Button87, u.Edit16, T::Pdir},
        {u.Button88, u.Edit17, T::Pullup}, {u.Button89, u.Edit18, T::Pulldown},
        {u.Button90, u.Edit19, T::Pwm1},   {u.Button91, u.Edit20, T::Pwm2},
    };
    // The lambdas take copies of the row's target and pointer, because the array is gone once
    // Connect returns.
    for (const auto& [button, entry, target] : sets) {
        QObject::connect(button, &QPushButton::clicked, context,
                         [this, t = target, e = entry] { SetFromEntry(t, e); });
        // Typing only tints the field; nothing goes out until the button is clicked.
        QObject::connect(entry, &QLineEdit::textChanged, context, [e = entry] {
            TintField(e, bench::ReadSetText(e->text().toUtf8(), false).problem);
        });
    }
    devlink::LinkClient& client = parts_.client;
    QObject::connect(ui_.Button81, &QPushButton::clicked, context,
                     [&client] { client.SendControl(devlink::Control::Stop); });
    QObject::connect(ui_.Button82, &QPushButton::clicked, context,
                     [&client] { client.SendControl(devlink::Control::Go); });
    QObject::connect(ui_.Button83, &QPushButton::clicked, context,
                     [this] { SendWaveform(bench::SineTable()); });
    QObject::connect(ui_.Button84, &QPushButton::clicked, context,
                     [this] { SendWaveform(bench::RectTable()); });
    QObject::connect(ui_.Button85, &QPushButton::clicked, context,
                     [this] { SendWaveform(bench::TriTable()); });
    // "[Dat]" sends the samples as they are when its turn comes on the link.
    QObject::connect(ui_.Button92, &QPushButton::clicked, context,
                     [this] { SendWaveform(std::nullopt); });
    QObject::connect(ui_.ScrollBar1, &QScrollBar::valueChanged, context,
                     [this] { ScrollBar1Change(); });
    QObject::connect(ui_.ScrollBar2, &QScrollBar::valueChanged, context,
                     [this] { ScrollBar2Change(); });
    QObject::connect(ui_.ScrollBar3, &QScrollBar::valueChanged, context,
                     [this] { ScrollBar3Change(); });
    QObject::connect(ui_.ScrollBar4, &QScrollBar::valueChanged, context,
                     [this] { ScrollBar4Change(); });
}

// labelNumber counts from 1: 1 gives index 0 and so Label1, 8 gives Label8. With 0 or 9 the index
// falls outside the array and at() throws.
void BenchControls::ShowPollReading(int labelNumber, const QString& text) {
    // The poll names the reading's label by its number, Label1..Label8.
    const std::array<QLabel*, 8> readings{ui_.Label1, ui_.Label2, ui_.Label3, ui_.Label4,
                                          ui_.Label5, ui_.Label6, ui_.Label7, ui_.Label8};
    ShowText(readings.at(static_cast<std::size_t>(labelNumber - 1)), text);
}

void BenchControls::SetPollOn(bool on) {
    if (on)
        parts_.Timer2->start();
    else
        parts_.Timer2->stop();
    port_.ShowPortState(false);
}

// Where ScrollBar3Action has no action for this board and position, the label keeps its text and
// nothing is sent.
void BenchControls::ScrollBar3Change() {
    if (const auto action = bench::ScrollBar3Action(port_.boardName(), ui_.ScrollBar3->value()))
        SendBarAction(*action, ui_.Label11);
}

void BenchControls::ScrollBar4Change() {
    const auto action =
        bench::ScrollBar4Action(port_.boardName(), ui_.ScrollBar4->value(), QLocale());
    if (action) SendBarAction(*action, ui_.Label12);
}

// Label and command come from the same action, so both speak of the same bar position.
void BenchControls::SendBarAction(const bench::BarAction& action, QLabel* label) {
    ShowText(label, action.label);
    parts_.client.Bar(action);
}

// valueChanged also comes when code moves the bar, so setting a new value from code sends it to
// the board too; setting the value it already has does not.
void BenchControls::ScrollBar1Change() {
    ShowText(ui_.Label9, bench::PwmLabel(1, ui_.ScrollBar1->value()));
    parts_.client.Set(devlink::SetTarget::Pwm1, ui_.ScrollBar1->value());
}

void BenchControls::ScrollBar2Change() {
    ShowText(ui_.Label10, bench::PwmLabel(2, ui_.ScrollBar2->value()));
    parts_.client.Set(devlink::SetTarget::Pwm2, ui_.ScrollBar2->value());
}

// A closed link or an open box skips just this tick. The timer runs on, so asking resumes by
// itself at the first tick after both have cleared.
void BenchControls::Timer2Timer() {
    // While an error box is open the poll asks nothing: it would only bring the next box.
    if (!parts_.client.state().open || parts_.errors.open()) return;
    parts_.client.PollTick();
}

void BenchControls::SetFromEntry(devlink::SetTarget target, QLineEdit* entry) {
    const QByteArray text = entry->text().toUtf8();
    const bench::SetText reading = bench::ReadSetText(text, true);
    // A number goes out as written, also one the board keeps reduced; text that is no
    // number sends nothing (it used to send 0). The tint says which.
    TintField(entry, reading.problem);
    // "0x" without hexadecimal keeps its error box.
    parts_.errors.Guard([&text] { devlink::ParseNumber(text); });
    // Only a missing value stops the sending. ParseNumber's result above is dropped; it runs for
    // its error alone, and the number sent is the one ReadSetText found.
    if (!reading.value) return;
    parts_.client.Set(target, *reading.value);
}

// The poll goes off before the table is handed over and is not started again here: it stays off
// until SetPollOn(true), as from Button75.
void BenchControls::SendWaveform(const std::optional<bench::Table>& table) {
    SetPollOn(false);
    parts_.client.Table(table);
}

}  // namespace app
