#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace app {

// A balloon that points at the selectors below it (one arrow at the middle of each); a click
// puts it away. Its place is in form1.ui.
class SelectorHint final : public QWidget {
    Q_OBJECT
  public:
    explicit SelectorHint(QWidget* parent = nullptr);
    QString text() const { return QStringLiteral("Pick your board and its port here"); }
    // The controls the arrows point at, siblings of the balloon.
    void PointAt(const QList<QWidget*>& targets);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QList<QPointer<QWidget>> targets_;
};

}  // namespace app
