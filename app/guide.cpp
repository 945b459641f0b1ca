#include "app/guide.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QSerialPortInfo>
#include <QStyle>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <utility>

#include "app/selectorhint.h"
#include "app/tooltips.h"
#include "link/protocol.h"
#include "link/serialport.h"

namespace app {

namespace {

// Space between a port text and what the system says of its device in the port list.
constexpr int kDescriptionGap = 16;

// What the system says of a listed device (the item's tooltip) on one line; nothing for the
// COM items and for a device the system knows nothing of (its tooltip is its path).
QString DescriptionOf(const QModelIndex& index) {
    QString tip = index.data(Qt::ToolTipRole).toString();
    const QString text = index.data(Qt::DisplayRole).toString();
    if (tip.isEmpty() || text == tip + QLatin1Char(':')) return {};
    return tip.replace(QLatin1Char('\n'), QStringLiteral(", "));
}

// The port list's rows: the port text as the style draws it, and the device's description
// at the right end of the row, so that a device can be told by name.
class PortListDelegate final : public QAbstractItemDelegate {
  public:
    PortListDelegate(QAbstractItemDelegate* inner, QObject* parent)
        : QAbstractItemDelegate(parent), inner_(inner) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        inner_->paint(painter, option, index);
        const QString description = DescriptionOf(index);
        if (description.isEmpty()) return;
        painter->save();
        const bool selected = option.state & QStyle::State_Selected;
        painter->setPen(
            option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
        painter->setFont(option.font);
        const QRect room = option.rect.adjusted(0, 0, -option.fontMetrics.averageCharWidth(), 0);
        painter->drawText(room, Qt::AlignRight | Qt::AlignVCenter, description);
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = inner_->sizeHint(option, index);
        const QString description = DescriptionOf(index);
        if (!description.isEmpty())
            size.rwidth() += kDescriptionGap + option.fontMetrics.horizontalAdvance(description) +
                             option.fontMetrics.averageCharWidth();
        return size;
    }

  private:
    QAbstractItemDelegate* inner_;
};

}  // namespace

QString PortToolTip(const QString& portText, const QString& deviceFolder) {
    QString tip = ToolTipFor(QStringLiteral("ComboBox2"));
    if (portText.isEmpty()) return tip + QStringLiteral("\n\nNo port chosen.");
    tip += QStringLiteral("\n\nPort: ") + portText;
    const QString path = devlink::PortDevicePath(portText.toUtf8(), deviceFolder);
    if (path.isEmpty()) return tip;
    // A path names its device itself; "COMn" says which device it stands for.
    if (!portText.startsWith(QLatin1Char('/'))) tip += QStringLiteral("\nDevice: ") + path;
    // A link (such as the simulated board's) names the device it points to.
    const QString target = QFileInfo(path).canonicalFilePath();
    const QSerialPortInfo info(target.isEmpty() ? path : target);
    if (!info.isNull()) {
        QStringList about;
        for (const QString& s : {info.description(), info.manufacturer(), info.serialNumber()}) {
            if (!s.isEmpty() && !about.contains(s)) about << s;
        }
        if (!about.isEmpty()) tip += QStringLiteral("\n") + about.join(QStringLiteral(", "));
    } else if (!target.isEmpty() && target != path) {
        tip += QStringLiteral("\nLinked to ") + target;
    }
    return tip;
}

QString NoBoardNote(const QString& boardText) {
    const QString what =
        boardText.isEmpty()
            ? QStringLiteral("No board is chosen, so Help has no pin picture to show.")
            : QStringLiteral(
                  "\"%1\" is not a board name (the names are case-sensitive), so Help "
                  "has no pin picture to show.")
                  .arg(boardText);
    return what + QStringLiteral(
                      "\n\nPick Pico, Nano, Tiny or CH32 in the board selector at the bottom left "
                      "of the editor (menu \"Quillrune\"), then choose Help again.");
}

Guide::Guide(QWidget* window, QString deviceFolder)
    : QObject(window), deviceFolder_(std::move(deviceFolder)) {
    ApplyToolTips(window);

    port_ = window->findChild<QComboBox*>(QStringLiteral("ComboBox2"));
    if (port_ != nullptr) {
        // The entry field reports every text, also one set while the selector's own signals
        // are blocked (as start-up sets the text from the settings file).
        if (QLineEdit* field = port_->lineEdit())
            connect(field, &QLineEdit::textChanged, this, [this] { UpdatePortToolTip(); });
        else
            connect(port_, &QComboBox::currentTextChanged, this, [this] { UpdatePortToolTip(); });
        UpdatePortToolTip();
        QAbstractItemView* list = port_->view();
        list->setItemDelegate(new PortListDelegate(list->itemDelegate(), list));
        QAbstractItemModel* model = port_->model();
        connect(model, &QAbstractItemModel::rowsInserted, this, [this] { FitPortList(); });
        connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { FitPortList(); });
        connect(model, &QAbstractItemModel::dataChanged, this, [this] { FitPortList(); });
        connect(model, &QAbstractItemModel::modelReset, this, [this] { FitPortList(); });
        FitPortList();
        // The balloon points at both selectors.
        selectorHint_ = window->findChild<SelectorHint*>(QStringLiteral("SelectorHint"));
        if (selectorHint_ != nullptr) {
            if (auto* board = window->findChild<QWidget*>(QStringLiteral("ComboBox1")))
                selectorHint_->PointAt({board, port_});
        }
    }

    // Inside the plot frame, where a board's picture would be.
    helpNote_ = window->findChild<QLabel*>(QStringLiteral("LabelHelpNote"));
    if (helpNote_ != nullptr) {
        QFont f = helpNote_->font();
        f.setPixelSize(13);
        helpNote_->setFont(f);
    }

    FindBenchStrip(window);
}

void Guide::FindBenchStrip(QWidget* window) {
    plotStatus_ = window->findChild<QLabel*>(QStringLiteral("LabelPlotStatus"));
    if (plotStatus_ != nullptr) plotStatusWidth_ = plotStatus_->width();
    statusLater_ = new QTimer(this);
    statusLater_->setSingleShot(true);
    connect(statusLater_, &QTimer::timeout, this, [this] { PresentPlotStatus(statusDue_); });
    boardHint_ = window->findChild<QLabel*>(QStringLiteral("LabelBoardHint"));
    if (boardHint_ == nullptr) return;
    QPalette p = boardHint_->palette();
    p.setColor(QPalette::WindowText, QColor(176, 0, 0));
    boardHint_->setPalette(p);
    boardHintEnd_ = new QTimer(this);
    boardHintEnd_->setSingleShot(true);
    connect(boardHintEnd_, &QTimer::timeout, boardHint_, &QWidget::hide);
}

void Guide::FitPortList() {
    // The list, not the box: the selector keeps its design size, and its list is as wide as
    // its widest row (a whole device path and its description).
    QAbstractItemView* list = port_->view();
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.font = list->font();
    option.fontMetrics = list->fontMetrics();
    int widest = 0;
    for (int row = 0; row < port_->count(); ++row) {
        const QModelIndex index = port_->model()->index(row, port_->modelColumn());
        widest = std::max(widest, list->itemDelegate()->sizeHint(option, index).width());
    }
    const int scrollBar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    list->setMinimumWidth(
        widest + scrollBar +
        2 * list->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, list));
}

void Guide::UpdatePortToolTip() {
    SetExplanation(port_, PortToolTip(port_->currentText(), deviceFolder_));
}

void Guide::PortState(bool open) {
    // Shown by start-up's opening when it failed; gone with the first port that opens (or a
    // click), and not shown again.
    if (selectorHint_ != nullptr) {
        if (open)
            selectorHint_->hide();
        else if (!started_)
            selectorHint_->show();
    }
    started_ = true;
    // A new opening may reach another board: what the last one sent says nothing about it.
    ShowBoardHint(false);
}

void Guide::ShowHelpNote(bool show, const QString& boardText) {
    if (helpNote_ == nullptr) return;
    if (show) {
        helpNote_->setText(NoBoardNote(boardText));
        helpNote_->raise();
    }
    helpNote_->setVisible(show);
}

void Guide::ShowPlotStatus(const bench::PlotStatus& status) {
    if (plotStatus_ == nullptr) return;
    constexpr qint64 kNextPassAfterMs = 50;
    const bool nextPass = status.phase == bench::PlotPhase::Running && statusShown_ &&
                          statusShown_->phase == bench::PlotPhase::Running &&
                          statusShown_->mode == status.mode;
    const qint64 since = statusShownAt_.isValid() ? statusShownAt_.elapsed() : kNextPassAfterMs;
    if (nextPass && since < kNextPassAfterMs) {
        statusDue_ = status;
        if (!statusLater_->isActive()) statusLater_->start(int(kNextPassAfterMs - since));
        return;
    }
    PresentPlotStatus(status);
}

void Guide::PresentPlotStatus(const bench::PlotStatus& status) {
    statusLater_->stop();
    statusShown_ = status;
    statusShownAt_.start();
    plotStatus_->resize(plotStatusWidth_, plotStatus_->height());
    QString text = bench::PlotStatusText(status);
    if (!recording_.isEmpty()) {
        text += QStringLiteral(" \u00b7 ") + recording_;
        // To the right end of the plot frame at most, as a note.
        const int room = boardHint_ != nullptr
                             ? boardHint_->geometry().right() - plotStatus_->x() + 1
                             : plotStatusWidth_;
        const int wanted = plotStatus_->fontMetrics().horizontalAdvance(text) + 1;
        plotStatus_->resize(std::clamp(wanted, plotStatusWidth_, std::max(room, plotStatusWidth_)),
                            plotStatus_->height());
    }
    if (plotStatus_->fontMetrics().horizontalAdvance(text) > plotStatus_->width()) {
        text = bench::PlotStatusText(status, true);
        if (!recording_.isEmpty()) text += QStringLiteral(" \u00b7 ") + recording_;
    }
    plotStatus_->setText(text);
    QString tip = ToolTipFor(plotStatus_->objectName());
    if (!passNote_.isEmpty()) tip += QLatin1Char('\n') + passNote_;
    if (status.phase == bench::PlotPhase::Lost) {
        // Plain words first; the system's own after them, for whoever helps.
        tip = QStringLiteral(
                  "The board was lost during pass %1, after %2 samples: its port went away "
                  "(unplugged, or the cable or the board failed). What was drawn stays; "
                  "start the plot again once the bench shows \"COM open\".")
                  .arg(status.pass)
                  .arg(status.sample);
        const QString& reason = portReason_;
        if (!reason.isEmpty()) tip += QStringLiteral("\nThe system said: ") + reason;
    }
    SetExplanation(plotStatus_, tip);
}

void Guide::ShowPlotNote(const QString& text, const QString& tip) {
    if (plotStatus_ == nullptr) return;
    statusLater_->stop();
    statusShown_.reset();
    plotStatus_->setText(text);
    // To the right end of the plot frame at most (the board hint's strip).
    const int room = boardHint_ != nullptr ? boardHint_->geometry().right() - plotStatus_->x() + 1
                                           : plotStatusWidth_;
    const int wanted = plotStatus_->fontMetrics().horizontalAdvance(text) + 1;
    plotStatus_->resize(std::clamp(wanted, plotStatusWidth_, std::max(room, plotStatusWidth_)),
                        plotStatus_->height());
    if (text.isEmpty())
        SetExplanation(plotStatus_, ToolTipFor(plotStatus_->objectName()));
    else
        SetExplanation(plotStatus_, tip.isEmpty() ? text : tip);
}

void Guide::ShowRecording(const QString& text) {
    if (plotStatus_ == nullptr || text == recording_) return;
    recording_ = text;
    if (statusShown_) {
        // At once, with the newest status (twice a second at most: the recording's pace).
        PresentPlotStatus(statusLater_->isActive() ? statusDue_ : *statusShown_);
        return;
    }
    // No plot status yet (waiting for a plot to record): the recording alone, as a note.
    const bool shownAlone = plotStatus_->text().startsWith(QStringLiteral("recording"));
    if (shownAlone || (plotStatus_->text().isEmpty() && !text.isEmpty())) ShowPlotNote(text);
}

void Guide::ShowPassNote(const QString& note) {
    if (plotStatus_ == nullptr || note == passNote_) return;
    passNote_ = note;
    if (statusShown_) PresentPlotStatus(statusLater_->isActive() ? statusDue_ : *statusShown_);
}

void Guide::ShowBoardHint(bool show, qint64 forMs) {
    if (boardHint_ == nullptr) return;
    boardHint_->setVisible(show);
    if (show && forMs > 0)
        boardHintEnd_->start(std::chrono::milliseconds(forMs));
    else
        boardHintEnd_->stop();
}

}  // namespace app
