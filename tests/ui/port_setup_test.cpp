// The port set-up dialog in a real window: its rows over fake device trees
// with real pseudo-terminals behind them, following adapters plugged in and
// pulled out while it is open; OK refused with the reason or writing the
// [Ports] section, Отмена writing nothing; the item in "Вид" and the pane's
// lists after OK; the status-bar note of a start without a usable port; and
// the screenshot of two adapters, one busy and one this user may not open.

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <filesystem>

#include "platform/message_sink.h"
#include "platform/port_map.h"
#include "settings/port_settings.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_serial_tree.h"
#include "tests/ui/gui_test_main.h"
#include "tests/ui/window_fixture.h"
#include "ui/control_pane.h"
#include "ui/port_setup_dialog.h"
#include "ui/qt_text.h"

namespace lumbra::test {
namespace {

namespace fs = std::filesystem;

const FakeUsbAdapter kFtdi{"ttyUSB0", "FTDI", "FT232R USB UART", "A10K3ZQ1"};
const FakeUsbAdapter kProlific{"ttyUSB1", "Prolific", "USB-Serial Controller", "PL0002", "067b",
                               "2303",    "pl2303"};

QString W(const char* cp1251) {
    return FromCp1251(cp1251);
}

// The boxes the dialog shows, kept instead of shown.
class CRecordingSink : public IMessageSink {
  public:
    void Show(const Message& message) override { m_Messages.push_back(message); }
    std::vector<Message> m_Messages;
};

// The paths a list offers ("" for none).
QStringList Items(const QComboBox* pList) {
    QStringList items;
    for (int i = 0; i < pList->count(); ++i) {
        items << pList->itemData(i).toString();
    }
    return items;
}

QString Chosen(const QComboBox* pList) {
    return pList->currentData().toString();
}

// Picks an item as the operator does, by its path.
bool Pick(QComboBox* pList, const QString& path) {
    const int n = pList->findData(path);
    if (n < 0) {
        return false;
    }
    pList->setCurrentIndex(n);
    emit pList->activated(n);
    return true;
}

// Shows the dialog and waits for its first listing.
bool ShowListed(CPortSetupDialog& dialog) {
    dialog.show();
    return QTest::qWaitForWindowExposed(&dialog) &&
           WaitUntil([&] { return dialog.ListingsShown() >= 1; });
}

void Click(QDialog* pDialog, int nId) {
    QTest::mouseClick(pDialog->findChild<QPushButton*>(ControlObjectName(nId)), Qt::LeftButton);
}

}  // namespace

class PortSetupTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        m_pEnv = std::make_unique<CWindowEnvironment>();
        m_pTree = std::make_unique<CFakeSerialTree>(m_pEnv->Dir() + "/tree");
        m_Ftdi = m_pTree->Plug(kFtdi, m_FtdiPty.SlavePath());
        m_Missing = m_pEnv->Dir() + "/tree/by-id/usb-Gone_Adapter_0009-if00-port0";
        m_pEnv->MapPort(1, m_Ftdi);
        m_pEnv->MapPort(4, m_Missing);
        m_pPrevious = SetMessageSink(&m_Sink);
    }
    void cleanup() {
        m_pApp.reset();
        SetMessageSink(m_pPrevious);
        m_Sink.m_Messages.clear();
        m_pTree.reset();
        m_pEnv.reset();
    }

    // An adapter plugged in while the dialog is open shows up in every row's
    // choice; the one pulled out goes from them, and its own row says it is
    // missing while keeping its entry.
    void rowsFollowAdaptersPluggedAndPulled() {
        CSettingsStore store = m_pEnv->Settings();
        CPortSetupDialog dialog(nullptr, store, m_pTree->Roots(), 100);
        QVERIFY(ShowListed(dialog));
        const QString ftdi = FromUtf8Path(m_Ftdi);
        const QString notSet;
        QCOMPARE(Chosen(dialog.Choice(1)), ftdi);
        // A stable name is shown without its folder; no device reads "не назначен".
        QCOMPARE(dialog.Choice(1)->currentText(), FromUtf8Path(fs::path(m_Ftdi).filename()));
        QCOMPARE(dialog.Choice(2)->itemText(0), W("не назначен"_w));
        QCOMPARE(dialog.DeviceLabel(1)->text(),
                 FromUtf8Path(fs::canonical(m_FtdiPty.SlavePath()).string()));
        QCOMPARE(dialog.DescriptionLabel(1)->text(),
                 W("FTDI FT232R USB UART, № A10K3ZQ1, USB 0403:6001, драйвер ftdi_sio"_w));
        QCOMPARE(dialog.StateLabel(1)->text(), W("свободен"_w));
        QCOMPARE(Items(dialog.Choice(2)), (QStringList{notSet, ftdi}));
        QCOMPARE(Chosen(dialog.Choice(2)), notSet);
        QCOMPARE(dialog.DeviceLabel(4)->text(), W("отсутствует (запись сохраняется)"_w));
        QCOMPARE(Chosen(dialog.Choice(4)), FromUtf8Path(m_Missing));

        const QString prolific = FromUtf8Path(m_pTree->Plug(kProlific, m_ProlificPty.SlavePath()));
        QVERIFY2(WaitUntil([&] { return dialog.Choice(2)->count() == 3; }),
                 qPrintable(Items(dialog.Choice(2)).join('|')));
        QCOMPARE(Items(dialog.Choice(3)), (QStringList{notSet, ftdi, prolific}));
        QVERIFY(Pick(dialog.Choice(2), prolific));
        QCOMPARE(dialog.DescriptionLabel(2)->text(),
                 W("Prolific USB-Serial Controller, № PL0002, USB 067b:2303, драйвер pl2303"_w));

        m_pTree->Unplug(kFtdi);
        QVERIFY(WaitUntil([&] { return dialog.Choice(3)->count() == 2; }));
        QCOMPARE(Items(dialog.Choice(3)), (QStringList{notSet, prolific}));
        QCOMPARE(Chosen(dialog.Choice(1)), ftdi);
        QCOMPARE(dialog.DeviceLabel(1)->text(), W("отсутствует (запись сохраняется)"_w));
        QCOMPARE(Chosen(dialog.Choice(2)), prolific);
        dialog.reject();
    }

    // OK with two numbers on one device says why and keeps the dialog open
    // with nothing written; once that is put right the section is written,
    // reads back in another store and the process's map follows. Отмена after
    // a change writes nothing.
    void okRefusesThenWritesAndCancelWritesNothing() {
        m_pTree->Plug(kProlific, m_ProlificPty.SlavePath());
        const QString prolific = FromUtf8Path(m_pTree->ById(kProlific));
        CSettingsStore store = m_pEnv->Settings();
        const std::string before = m_pEnv->IniText();
        {
            CPortSetupDialog dialog(nullptr, store, m_pTree->Roots(), 100);
            QVERIFY(ShowListed(dialog));
            QVERIFY(Pick(dialog.Choice(3), FromUtf8Path(m_Ftdi)));
            Click(&dialog, kIdOk);
            QCOMPARE(m_Sink.m_Messages.size(), std::size_t(1));
            QCOMPARE(W(m_Sink.m_Messages[0].m_Text.c_str()),
                     W(("COM 1 и COM 3 назначены одному устройству "_w + m_Ftdi +
                        ". Каждому номеру нужно своё устройство."_w)
                           .c_str()));
            QVERIFY(m_Sink.m_Messages[0].m_Icon == MsgIcon::kWarning);
            QVERIFY(dialog.isVisible());
            QCOMPARE(m_pEnv->IniText(), before);

            QVERIFY(Pick(dialog.Choice(3), QString()));
            QVERIFY(Pick(dialog.Choice(2), prolific));
            Click(&dialog, kIdOk);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(m_Sink.m_Messages.size(), std::size_t(1));
        }
        const CSettingsStore other(store.FilePath());
        QCOMPARE(other.ReadPortPath(1), m_Ftdi);
        QCOMPARE(other.ReadPortPath(2), ToUtf8Path(prolific));
        QCOMPARE(other.ReadPortPath(3), std::string());
        QCOMPARE(other.ReadPortPath(4), m_Missing);
        QCOMPARE(PortMap().DevicePath(2), ToUtf8Path(prolific));

        const std::string written = m_pEnv->IniText();
        CPortSetupDialog dialog(nullptr, store, m_pTree->Roots(), 100);
        QVERIFY(ShowListed(dialog));
        QVERIFY(Pick(dialog.Choice(6), FromUtf8Path(m_Ftdi)));
        Click(&dialog, kIdCancel);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(m_pEnv->IniText(), written);
        QCOMPARE(PortMap().DevicePath(6), std::string("/dev/ttyS5"));
    }

    // "Порты..." comes after the specified items of "Вид"; OK there re-tests
    // the pane's ports, whose lists' items name their devices in tool tips.
    void theMenuItemAndThePanesToolTips() {
        m_pEnv->MapPseudoTerminals();
        m_pApp = StartProgram();
        CMainFrame& frame = m_pApp->Frame();
        QStringList view;
        for (QAction* pAction : frame.menuBar()->actions()[1]->menu()->actions()) {
            view << pAction->data().toString() + " " + pAction->text();
        }
        QCOMPARE(view, (QStringList{"59392 " + W("Панель инструментов"_w),
                                    "59393 " + W("Строка состояния"_w),
                                    "32774 " + W("Проверять ОС для звук. сигнала"_w),
                                    "32791 " + W("Порты..."_w)}));
        auto* pHM21 = Control<QComboBox>(frame.Pane(), kIdPortHM21);
        auto* pRG40 = Control<QComboBox>(frame.Pane(), kIdPortRG40);
        QCOMPARE(pHM21->itemData(0, Qt::ToolTipRole).toString().section('\n', 0, 0),
                 FromUtf8Path(m_pEnv->PeerPath(1)));
        QCOMPARE(pRG40->itemData(5, Qt::ToolTipRole).toString().section('\n', 0, 0),
                 FromUtf8Path(m_pEnv->PeerPath(6)));
        QCOMPARE(pHM21->toolTip(), pHM21->itemData(0, Qt::ToolTipRole).toString());
        QVERIFY(!frame.PortNote()->isVisible());

        // COM 1 and COM 2 change places.
        const QString one = FromUtf8Path(m_pEnv->PeerPath(1));
        const QString two = FromUtf8Path(m_pEnv->PeerPath(2));
        bool bPicked = false;
        WhenShown<CPortSetupDialog>([&](CPortSetupDialog* p) {
            WaitUntil([&] { return p->ListingsShown() >= 1; });
            bPicked = Pick(p->Choice(1), two) && Pick(p->Choice(2), one);
            Click(p, kIdOk);
        });
        frame.OnCommand(kCmdPortSetup);
        QVERIFY(bPicked);
        QCOMPARE(m_pEnv->Settings().ReadPortPath(1), m_pEnv->PeerPath(2));
        QCOMPARE(PortMap().DevicePath(1), m_pEnv->PeerPath(2));
        QCOMPARE(pHM21->itemData(0, Qt::ToolTipRole).toString().section('\n', 0, 0), two);
        QCOMPARE(pRG40->itemData(1, Qt::ToolTipRole).toString().section('\n', 0, 0), one);
        QCOMPARE(pHM21->currentIndex(), 0);
    }

    // A first start where no COM number reaches a device says so in the
    // status bar beside "Ready"; once a port is mapped the new document's
    // set-up takes the note away.
    void aStartWithoutAUsablePortSaysSo() {
        for (int n = 1; n <= 6; ++n) {
            m_pEnv->MapPort(n, m_pEnv->Dir() + "/no-device-" + std::to_string(n));
        }
        m_pApp = StartProgram();
        CMainFrame& frame = m_pApp->Frame();
        QVERIFY(frame.PortNote()->isVisible());
        QCOMPARE(frame.PortNote()->text(),
                 W("Нет доступного порта: ни один из COM 1…COM 6 не ведёт к устройству, которое "
                   "можно открыть. Назначьте порты: «Вид», «Порты...»."_w));
        QCOMPARE(frame.IdleText()->text(), QStringLiteral("Ready"));
        QVERIFY(frame.IdleText()->isVisible());
        SaveScreenshot("port-note");

        CPtyPeer peer;
        m_pEnv->MapPort(3, peer.SlavePath());
        PortMap().SetDevicePath(3, peer.SlavePath());
        frame.OnCommand(kCmdFileNew);
        QVERIFY(!frame.PortNote()->isVisible());
    }

    // Two adapters, one held by another program and one whose group this
    // user is not in. Only a user outside the group is refused: run as root,
    // the test makes the trees and the devices, and a copy of itself under
    // another user shows the dialog.
    void twoAdaptersOneBusyOneNotPermitted() {
        if (qEnvironmentVariableIsSet("LUMBRA_PORT_TREE")) {
            ShowTheTreeOfTheParent();
            return;
        }
        ::group* pDialout = getgrnam("dialout");
        if (geteuid() != 0 || pDialout == nullptr) {
            QSKIP("needs root and the group dialout to make a port another user may not open");
        }
        const std::string dir = m_pEnv->Dir();
        m_pTree->Plug(kProlific, m_ProlificPty.SlavePath());
        m_pTree->HoldWithLock(m_FtdiPty.SlavePath(), 4242, "minicom");
        QCOMPARE(chmod(m_FtdiPty.SlavePath().c_str(), 0666), 0);
        QCOMPARE(chown(m_ProlificPty.SlavePath().c_str(), 0, pDialout->gr_gid), 0);
        QCOMPARE(chmod(m_ProlificPty.SlavePath().c_str(), 0660), 0);
        m_pEnv->MapPort(2, m_pTree->ById(kProlific));
        const std::string shots = dir + "/shots";
        fs::create_directories(shots);
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (!entry.is_symlink()) {
                fs::permissions(entry.path(), fs::perms::others_read | fs::perms::others_exec,
                                fs::perm_options::add);
            }
        }
        fs::permissions(dir, fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::add);
        fs::permissions(shots, fs::perms::all);
        ProcessResult r = RunProcess(
            "/usr/bin/setpriv",
            {"--reuid=65534", "--regid=65534", "--clear-groups",
             fs::read_symlink("/proc/self/exe").string(), "twoAdaptersOneBusyOneNotPermitted"},
            {"LUMBRA_PORT_TREE=" + dir, "LUMBRA_SCREENSHOT_DIR=" + shots, "HOME=" + dir + "/home",
             "XDG_CONFIG_HOME=" + dir + "/config"},
            {}, 120);
        QVERIFY2(r.m_nExitCode == 0, (r.m_Out + r.m_Err).c_str());
        if (ScreenshotsWanted()) {
            fs::copy_file(shots + "/port-setup.png",
                          qgetenv("LUMBRA_SCREENSHOT_DIR").toStdString() + "/port-setup.png",
                          fs::copy_options::overwrite_existing);
        }
    }

  private:
    // The copy under another user: the rows as that user sees them.
    void ShowTheTreeOfTheParent() {
        const std::string dir = qEnvironmentVariable("LUMBRA_PORT_TREE").toStdString();
        CSettingsStore store(dir + "/config/Lumbra/Lumbra.ini");
        CFakeSerialTree tree(dir + "/tree");
        CPortSetupDialog dialog(nullptr, store, tree.Roots(), 100);
        QVERIFY(ShowListed(dialog));
        QCOMPARE(dialog.StateLabel(1)->text(), W("занят: 4242 (minicom)"_w));
        QCOMPARE(dialog.AccessLabel(1)->text(), W("открывается"_w));
        QVERIFY2(dialog.AccessLabel(2)->text().startsWith(W("нет доступа: "_w)),
                 qPrintable(dialog.AccessLabel(2)->text()));
        QVERIFY2(dialog.AccessLabel(2)->text().contains(
                     W("; вступите в группу dialout (sudo adduser nobody dialout) и войдите в "
                       "систему заново"_w)),
                 qPrintable(dialog.AccessLabel(2)->text()));
        QCOMPARE(dialog.StateLabel(2)->text(), W("свободен"_w));
        dialog.activateWindow();
        SaveScreenshot("port-setup");
    }

    std::unique_ptr<CWindowEnvironment> m_pEnv;
    std::unique_ptr<CFakeSerialTree> m_pTree;
    std::unique_ptr<CLumbraApp> m_pApp;
    CPtyPeer m_FtdiPty, m_ProlificPty;
    std::string m_Ftdi, m_Missing;
    CRecordingSink m_Sink;
    IMessageSink* m_pPrevious = nullptr;
};

}  // namespace lumbra::test

LUMBRA_GUI_TEST_MAIN(lumbra::test::PortSetupTest)
#include "port_setup_test.moc"
