#pragma once

#include <QDialog>

// "About Поверка HM21": the program icon, the version line and the date of
// the build. "OK", Enter, Esc and the close box close it.

namespace lumbra {

class CAboutDialog : public QDialog {
    Q_OBJECT

  public:
    explicit CAboutDialog(QWidget* pParent);

    // The date the program was built, as "Mmm d yyyy" ("Aug 29 2005").
    static QString BuildDate();
};

}  // namespace lumbra
