#include "ui/fixed_splitter.h"

namespace lumbra {

namespace {

// A bar that is only a gap between the rows: the style's grip is never
// drawn, and the mouse does nothing to it.
class CFixedHandle : public QSplitterHandle {
  public:
    CFixedHandle(Qt::Orientation orientation, QSplitter* pParent)
        : QSplitterHandle(orientation, pParent) {
        setCursor(Qt::ArrowCursor);
        setEnabled(false);
    }

  protected:
    void paintEvent(QPaintEvent*) override {}
    void mousePressEvent(QMouseEvent*) override {}
    void mouseMoveEvent(QMouseEvent*) override {}
    void mouseReleaseEvent(QMouseEvent*) override {}
};

}  // namespace

CFixedSplitter::CFixedSplitter(Qt::Orientation orientation, QWidget* pParent)
    : QSplitter(orientation, pParent) {
    setChildrenCollapsible(false);
}

QSplitterHandle* CFixedSplitter::createHandle() {
    return new CFixedHandle(orientation(), this);
}

}  // namespace lumbra
