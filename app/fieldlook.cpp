/*
 * Sizes labels to their text and colours fields and backgrounds through their palettes, keeping no
 * state between calls.
 */
#include "app/fieldlook.h"

#include <QLabel>
#include <QLineEdit>
#include <QPalette>

#include <algorithm>

#include "app/listingmodel.h"
#include "app/tooltips.h"

namespace app {

namespace {

constexpr int kLabelHeight = 15;

}  // namespace

void ShowText(QLabel* label, const QString& text) {
    label->setText(text);
    const QSize hint = label->sizeHint();
    // A hint 12 high gives 15, one 18 high stays 18.
    label->resize(hint.width() + 1, std::max(kLabelHeight, hint.height()));
}

void TintField(QLineEdit* field, const std::optional<QString>& problem) {
    QPalette palette;  // nothing of its own: the field's usual colours
    if (problem) palette.setColor(QPalette::Base, MarkTint());
    field->setPalette(palette);
    // The usual tooltip is looked up by the field's object name.
    SetExplanation(field, problem ? *problem : ToolTipFor(field->objectName()));
}

void WhiteBackground(QWidget* w) {
    // Without this a plain child widget would not paint its Window colour.
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, Qt::white);
    w->setPalette(p);
}

}  // namespace app
