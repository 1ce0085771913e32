/*
 * Supplies 8-point fonts, measures the pixel size of dialog units and tags controls with numeric
 * ids. CDialogUnits measures its font once, in the constructor, so a form must set its font first
 * and a later font change does not reach the conversions.
 */
#include "ui/dialog_units.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QVariant>

namespace lumbra {

namespace {

constexpr int kDialogPointSize = 8;

}  // namespace

QFont DialogFont() {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(kDialogPointSize);
    return font;
}

QFont FixedPitchFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Courier"), QStringLiteral("Courier New"),
                      QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono")});
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSize(kDialogPointSize);
    if (!QFontInfo(font).fixedPitch()) {
        // A "Courier" alias that is not fixed-pitch: ask for any fixed face.
        font.setFamilies({QStringLiteral("Monospace")});
    }
    return font;
}

CDialogUnits::CDialogUnits(const QFont& font) {
    QFontMetrics metrics(font);
    int nWidth = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The 52 letters over 26 give twice the average width; adding 1 before halving rounds to
    // nearest. A width of 338 gives 13, then 14 / 2 = 7 pixels.
    m_nBaseX = (nWidth / 26 + 1) / 2;
    m_nBaseY = metrics.height();
}

QString ControlObjectName(int nId) {
    return QStringLiteral("id%1").arg(nId);
}

void SetControlId(QWidget* pWidget, int nId) {
    pWidget->setObjectName(ControlObjectName(nId));
    pWidget->setProperty("controlId", nId);
}

int ControlIdOf(const QWidget* pWidget) {
    QVariant id = pWidget->property("controlId");
    // 0 stands for a widget that was never tagged, so it cannot serve as a control's id.
    return id.isValid() ? id.toInt() : 0;
}

}  // namespace lumbra
