#include "ui/about_dialog.h"

#include <QLabel>
#include <QPushButton>

#include "platform/build_info.h"
#include "platform/text.h"
#include "ui/command_ids.h"
#include "ui/dialog_units.h"
#include "ui/program_images.h"
#include "ui/qt_text.h"

namespace lumbra {

QString CAboutDialog::BuildDate() {
    // The day the program was linked, written at every build; the compiler's
    // __DATE__ here would keep the day this one file was last compiled.
    return QString::fromLatin1(lumbra::BuildDate());
}

CAboutDialog::CAboutDialog(QWidget* pParent) : QDialog(pParent) {
    setFont(DialogFont());
    CDialogUnits du(font());
    setFixedSize(du.Size(235, 55));
    setWindowTitle(FromCp1251("About Поверка HM21"_w));

    auto* pIcon = new QLabel(this);
    pIcon->setPixmap(ProgramIcon().pixmap(32, 32));
    pIcon->setAlignment(Qt::AlignCenter);
    du.Place(pIcon, 11, 17, 20, 20);

    auto* pVersion = new QLabel(FromCp1251("Поверка HM21 Версия 5.2"_w), this);
    du.Place(pVersion, 40, 10, 119, 8);

    auto* pDate = new QLabel(QString::asprintf("%s", BuildDate().toLatin1().constData()), this);
    SetControlId(pDate, kIdAboutBuildDate);
    du.Place(pDate, 93, 25, 102, 8);

    auto* pOk = new QPushButton(QStringLiteral("OK"), this);
    SetControlId(pOk, kIdOk);
    pOk->setDefault(true);
    du.Place(pOk, 178, 7, 50, 14);
    connect(pOk, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace lumbra
