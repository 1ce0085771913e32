#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "platform/port_setup.h"
#include "platform/serial_devices.h"

class QComboBox;
class QLabel;

// "Порты...": a row for each of COM 1 to COM 6 with the device it reaches,
// the adapter's description, whether this user may open it and who holds
// it, and a choice of the serial devices present by their stable names. The
// rows follow adapters plugged in or pulled out while the dialog is open (a
// watcher rescans off the window thread and posts each new listing here).
// "OK" keeps the choices once the core's check lets them through (else it
// says why and stays open); "Отмена" writes nothing.

namespace lumbra {

class CPortWatcher;
class CSettingsStore;

class CPortSetupDialog : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kRescanMs = 1000;

    CPortSetupDialog(QWidget* pParent, CSettingsStore& settings, SerialScanRoots roots = {},
                     int nRescanMs = kRescanMs);
    ~CPortSetupDialog() override;

    // The widgets of row nPort (1..6), for the window's tests.
    QComboBox* Choice(int nPort) const { return m_Rows.at(nPort - 1).m_pChoice; }
    QLabel* DeviceLabel(int nPort) const { return m_Rows.at(nPort - 1).m_pDevice; }
    QLabel* DescriptionLabel(int nPort) const { return m_Rows.at(nPort - 1).m_pDescription; }
    QLabel* AccessLabel(int nPort) const { return m_Rows.at(nPort - 1).m_pAccess; }
    QLabel* StateLabel(int nPort) const { return m_Rows.at(nPort - 1).m_pState; }
    // Listings shown so far (the first scan included).
    int ListingsShown() const { return m_nListings; }

  public slots:
    void accept() override;

  private:
    struct Row {
        QComboBox* m_pChoice = nullptr;
        QLabel* m_pDevice = nullptr;
        QLabel* m_pDescription = nullptr;
        QLabel* m_pAccess = nullptr;
        QLabel* m_pState = nullptr;
    };

    void BuildRows();
    void ShowListing(std::vector<SerialDeviceInfo> devices);
    void ShowRows();
    void FillChoices(int nPort);
    void ShowFacts(int nPort);
    // A choice as its list shows it: a stable name without its folder.
    QString ChoiceLabel(const std::string& path) const;

    CSettingsStore& m_Settings;
    CPortSetup m_Setup;
    std::string m_ByIdDir;
    std::vector<Row> m_Rows;
    int m_nListings = 0;
    // Last member: gone first, so that no listing is posted to a dialog
    // being taken down.
    std::unique_ptr<CPortWatcher> m_pWatcher;
};

}  // namespace lumbra
