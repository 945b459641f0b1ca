#pragma once

#include <QGroupBox>

namespace app {

// A group whose inside keeps its background colour. The style would shade the inside of
// its frame, so the style draws only the caption, and the frame is a plain line where the
// style puts its own, a little below the caption.
class PlainFrameGroupBox final : public QGroupBox {
  public:
    using QGroupBox::QGroupBox;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace app
