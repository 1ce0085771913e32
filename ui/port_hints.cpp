/*
 * Turns the port map in the settings into texts for widgets: tips for the rows of a port list and
 * a note for the status bar. Both functions read the map on each call, so they are called again
 * after it changes.
 */
#include "ui/port_hints.h"

#include <QComboBox>

#include "platform/port_setup.h"
#include "settings/port_settings.h"
#include "settings/settings_store.h"
#include "ui/qt_text.h"

namespace lumbra {

void SetPortToolTips(QComboBox* pList, const CSettingsStore& settings) {
    const std::vector<MappedPort> map = ReadMappedPorts(settings);
    // Row i takes map entry i; the shorter of the two ends the loop.
    for (int i = 0; i < pList->count() && i < static_cast<int>(map.size()); ++i) {
        pList->setItemData(i, WidgetText(PortToolTip(map[static_cast<std::size_t>(i)])),
                           Qt::ToolTipRole);
    }
    const auto showCurrent = [pList](int nIndex) {
        pList->setToolTip(nIndex >= 0 ? pList->itemData(nIndex, Qt::ToolTipRole).toString()
                                      : QString());
    };
    // The property marks a list already connected, so a repeated call refreshes the tips without
    // connecting twice.
    if (!pList->property("lumbraPortTips").toBool()) {
        pList->setProperty("lumbraPortTips", true);
        QObject::connect(pList, &QComboBox::currentIndexChanged, pList, showCurrent);
    }
    showCurrent(pList->currentIndex());
}

QString NoUsablePortText(const CSettingsStore& settings) {
    return FromCp1251(NoUsablePortNote(ReadMappedPorts(settings)));
}

}  // namespace lumbra
