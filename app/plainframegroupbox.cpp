/*
 * Draws the group in two passes, the style's caption first and then a one-pixel outline.
 */
#include "app/plainframegroupbox.h"

#include <QStyleOptionGroupBox>
#include <QStylePainter>

namespace app {

void PlainFrameGroupBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const QRect caption =
        style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);
    option.subControls &= ~QStyle::SC_GroupBoxFrame;
    painter.drawComplexControl(QStyle::CC_GroupBox, option);
    const int top = caption.bottom() + 3;
    painter.setPen(palette().color(QPalette::Mid));
    // The pen adds a pixel to the given size, so the outline ends at row top + (height() - 1 -
    // top) = height() - 1, the last.
    painter.drawRect(0, top, width() - 1, height() - 1 - top);
}

}  // namespace app
