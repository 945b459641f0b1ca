/*
 * Draws a speech-balloon widget whose arrows end over chosen sibling controls, and hides it when
 * it is clicked. PointAt stores the targets and asks for a repaint; paintEvent works out the arrow
 * positions from the targets' current geometry.
 */
#include "app/selectorhint.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/tooltips.h"

namespace app {

namespace {
constexpr int kArrow = 8;  // half the arrow's base, and its height
}  // namespace

SelectorHint::SelectorHint(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    SetExplanation(this, QStringLiteral("Click to close this hint"));
}

void SelectorHint::PointAt(const QList<QWidget*>& targets) {
    targets_.clear();
    for (QWidget* target : targets) targets_ << target;
    update();
}

void SelectorHint::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body(0.5, 0.5, width() - 1.0, height() - kArrow - 1.0);
    QPainterPath path;
    path.addRoundedRect(body, 6, 6);
    for (const QPointer<QWidget>& target : targets_) {
        if (!target) continue;
        // Siblings share the parent's coordinates, so subtracting x() gives the balloon's own:
        // target at 160, 80 wide, balloon at 100 gives 160 + 40 - 100 = 100.
        const int tip = target->x() + target->width() / 2 - x();
        QPainterPath arrow;
        // The base starts one pixel inside the body so that united() merges both into one outline,
        // with no line across the arrow.
        arrow.moveTo(tip - kArrow, body.bottom() - 1);
        arrow.lineTo(tip, height() - 0.5);
        arrow.lineTo(tip + kArrow, body.bottom() - 1);
        arrow.closeSubpath();
        path = path.united(arrow);
    }
    p.setPen(QPen(palette().color(QPalette::ToolTipText), 1));
    p.setBrush(QColor(255, 247, 200));
    p.drawPath(path);
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(12);
    p.setFont(f);
    p.drawText(body.toRect().adjusted(6, 2, -6, -2), Qt::AlignCenter | Qt::TextWordWrap, text());
}

void SelectorHint::mousePressEvent(QMouseEvent* event) {
    hide();
    event->accept();
}

}  // namespace app
