#pragma once

#include <QDialog>
#include <string_view>

class QLabel;
class QPushButton;
class QTextEdit;

// The out-of-tolerance window "Значения вне допусков": modeless, it does not
// block the main window. "Закрыть", Esc and the close box only hide it; its
// caption and list stay until the next list replaces them. It lives as long
// as the engine that fills it.

namespace lumbra {

class COutOfTolWindow : public QDialog {
    Q_OBJECT

  public:
    explicit COutOfTolWindow(QWidget* pParent);

    void SetCaption(std::string_view caption);
    void SetListText(std::string_view text);
    // Shows it normally (not modally) on top of the other windows.
    void ShowOnTop();

    QTextEdit* List() const { return m_pList; }

  private:
    QLabel* m_pLabel;
    QTextEdit* m_pList;
    QPushButton* m_pClose;
};

}  // namespace lumbra
