#pragma once

#include <QRect>

#include <array>

#include "editor/instructiontable.h"

namespace app {

// The places of the controls made in code; every other fixed control of the window is placed
// in form1.ui.

// The instruction grid's place in the editor view. Its cells are made from the editor's
// table.
struct GridDesign {
    std::array<int, 5> columnX;  // left of columns 1..5
    int top;                     // of row 1
    int rowPitch;
    int width;
    int buttonHeight;
    int editHeight;
};
inline constexpr GridDesign kGridDesign{{205, 308, 410, 513, 614}, 13, 32, 94, 26, 23};

inline QRect GridCellGeometry(const editor::GridCell& cell) {
    const auto column = static_cast<std::size_t>(qBound(1, cell.column, 5) - 1);
    return QRect(kGridDesign.columnX[column],
                 kGridDesign.top + (cell.row - 1) * kGridDesign.rowPitch, kGridDesign.width,
                 cell.tag < 0 ? kGridDesign.editHeight : kGridDesign.buttonHeight);
}

// The notice that offers back a listing that was not saved: over the top of the listing
// (its left, top and width), where an empty listing has room; its text and two buttons are
// placed inside it.
struct RecoveryNoticeDesign {
    QRect notice;
    QRect text;
    QRect restore;
    QRect discard;
};
inline constexpr RecoveryNoticeDesign kRecoveryNoticeDesign{
    {13, 11, 179, 100}, {8, 6, 163, 58}, {8, 68, 78, 24}, {93, 68, 78, 24}};

}  // namespace app
