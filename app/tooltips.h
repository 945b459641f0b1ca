#pragma once

#include <QString>

class QObject;

namespace app {

// What each control of the window is for (tooltips_p.h holds the table): its tooltip and its
// accessible description, so the window explains itself on hover and to a screen reader.

// The text for one control; empty when the table has none.
QString ToolTipFor(const QString& objectName);

// Gives every widget and action under root that the table names its text, as tooltip and
// accessible description.
void ApplyToolTips(QObject* root);

// Sets a tooltip that is also the accessible description (a widget or an action).
void SetExplanation(QObject* target, const QString& text);

}  // namespace app
