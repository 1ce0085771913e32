#pragma once

#include <QFont>
#include <QRect>
#include <QWidget>

// The forms are laid out in dialog units, as their tables give them: a
// horizontal unit is a quarter of the dialog font's average character width,
// a vertical unit an eighth of its height. Converting by the font's metrics
// keeps every form's arrangement whatever font the platform supplies.

namespace lumbra {

// "MS Sans Serif" 8 pt, or the nearest sans-serif face the system has.
QFont DialogFont();
// "Courier" 8 pt, or the nearest fixed-pitch face the system has.
QFont FixedPitchFont();

class CDialogUnits {
  public:
    explicit CDialogUnits(const QFont& font);

    int X(int nUnits) const { return (nUnits * m_nBaseX + 2) / 4; }
    int Y(int nUnits) const { return (nUnits * m_nBaseY + 4) / 8; }
    QRect Rect(int x, int y, int w, int h) const { return QRect(X(x), Y(y), X(w), Y(h)); }
    QSize Size(int w, int h) const { return QSize(X(w), Y(h)); }
    // Places a control at its position in units.
    void Place(QWidget* pWidget, int x, int y, int w, int h) const {
        pWidget->setGeometry(Rect(x, y, w, h));
    }

    int BaseX() const { return m_nBaseX; }
    int BaseY() const { return m_nBaseY; }

  private:
    int m_nBaseX;
    int m_nBaseY;
};

// Tags a control with its id: the object name "id<n>" and the property
// "controlId", so that the forms' ids can be found as their tables name them.
void SetControlId(QWidget* pWidget, int nId);
int ControlIdOf(const QWidget* pWidget);
QString ControlObjectName(int nId);

}  // namespace lumbra
