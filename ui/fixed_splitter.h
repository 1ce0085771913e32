#pragma once

#include <QSplitter>

// The fixed split of the main window: its bars neither move nor show a
// resize cursor, and draw none of the grip a bar that can be dragged shows.

namespace lumbra {

class CFixedSplitter : public QSplitter {
  public:
    CFixedSplitter(Qt::Orientation orientation, QWidget* pParent);

  protected:
    QSplitterHandle* createHandle() override;
};

}  // namespace lumbra
