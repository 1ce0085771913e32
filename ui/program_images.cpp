/*
 * Builds icons from XPM data compiled into the program; QPixmap needs the GUI application to exist
 * first.
 */
#include "ui/program_images.h"

#include <QBitmap>

#include "resources/lumbra_128.xpm"
#include "resources/toolbar_131.xpm"
#include "resources/toolbar_132.xpm"

namespace lumbra {

QIcon ProgramIcon() {
    return QIcon(QPixmap(kProgramIcon));
}

QPixmap ToolbarStrip(bool bHot) {
    QPixmap strip(bHot ? kToolbarHot : kToolbarNormal);
    strip.setMask(strip.createMaskFromColor(QColor(255, 0, 255)));
    return strip;
}

QIcon ToolbarIcon(int nImage) {
    QIcon icon;
    // The images lie side by side: image 2 covers x from 32 to 47.
    const QRect cell(nImage * kToolbarImageWidth, 0, kToolbarImageWidth, kToolbarImageHeight);
    icon.addPixmap(ToolbarStrip(false).copy(cell), QIcon::Normal);
    icon.addPixmap(ToolbarStrip(true).copy(cell), QIcon::Active);
    return icon;
}

}  // namespace lumbra
