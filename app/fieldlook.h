#pragma once

#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QWidget;

namespace app {

// A label is as wide as its text and one column more, so the last glyph's edge is never
// cut; its left and top stay where the design puts them.
void ShowText(QLabel* label, const QString& text);
// A field tinted, with the reason as tooltip, while problem says what is wrong with its text
// (nullopt: its usual colours and tooltip).
void TintField(QLineEdit* field, const std::optional<QString>& problem);
void WhiteBackground(QWidget* w);

}  // namespace app
