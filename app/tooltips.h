#pragma once

#include <QString>

#include <utility>
#include <vector>

class QObject;

namespace app {

// What each control of the window is for, by object name: its tooltip and its accessible
// description, so the window explains itself on hover and to a screen reader.
const std::vector<std::pair<const char*, const char*>>& ToolTipTable();

// The text for one control; empty when the table has none.
QString ToolTipFor(const QString& objectName);

// Gives every widget and action under root that the table names its text, as tooltip and
// accessible description.
void ApplyToolTips(QObject* root);

// Sets a tooltip that is also the accessible description (a widget or an action).
void SetExplanation(QObject* target, const QString& text);

}  // namespace app
