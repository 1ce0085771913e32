#pragma once

#include <QIcon>
#include <QPixmap>
#include <vector>

// The program's own images: the program icon 128 and the four toolbar images
// of 16 x 15 pixels, cut from bitmap 131 (normal) and 132 (hot) with magenta
// RGB(255, 0, 255) transparent.

namespace lumbra {

inline constexpr int kToolbarImageWidth = 16;
inline constexpr int kToolbarImageHeight = 15;
inline constexpr int kToolbarImages = 4;  // Open, Save, Print, About

QIcon ProgramIcon();

// Image n of the toolbar, normal state and hot state (QIcon::Active).
QIcon ToolbarIcon(int nImage);

// The strip of one bitmap with its magenta made transparent.
QPixmap ToolbarStrip(bool bHot);

}  // namespace lumbra
