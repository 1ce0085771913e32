#pragma once

#include <QString>

class QComboBox;

// What the window says of the port map outside the port set-up: the tool
// tips of the pane's port lists (each item names the device its COM number
// reaches, or "не назначен") and the status-bar note of a start with no
// usable port.

namespace lumbra {

class CSettingsStore;

// Gives item i of the list (COM i + 1) its tool tip, and the list the tip of
// the item it shows.
void SetPortToolTips(QComboBox* pList, const CSettingsStore& settings);

// The note, or empty when some COM number reaches a device this user may open.
QString NoUsablePortText(const CSettingsStore& settings);

}  // namespace lumbra
