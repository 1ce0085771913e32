#pragma once

// The command numbers shared by the menu items, the toolbar buttons, the
// accelerators and the dialog buttons, and the ids of the forms' controls.

namespace lumbra {

enum CommandId : int {
    kCmdFileNew = 57600,
    kCmdFileOpen = 57601,
    kCmdFileSave = 57603,
    kCmdFilePrint = 57607,
    kCmdFilePrintPreview = 57609,
    kCmdPageSetup = 32771,
    kCmdChangePriborNo = 32772,
    kCmdArchCatalog = 32773,
    kCmdCheckOSVersForSound = 32774,
    kCmdModeOtk = 32778,
    kCmdModePoverka = 32779,
    kCmdChangeFamily = 32780,
    kCmdRegister = 32790,   // "Архив протоколов..."
    kCmdPortSetup = 32791,  // "Порты..."
    kCmdAppAbout = 57664,
    kCmdAppExit = 57665,
    kCmdViewToolbar = 59392,
    kCmdViewStatusBar = 59393,
    kCmdNextPane = 57680,
    kCmdPrevPane = 57681,
};

// Controls of the control pane's form.
enum PaneControlId : int {
    kIdStartButton = 1001,
    kIdPortHM21 = 1002,
    kIdPortRG40 = 1004,
    kIdStatusField = 1006,
    kIdLinkStatus = 1007,
    kIdFamily = 1008,
    kIdPriborNo = 1009,
    kIdNetNum = 1022,
};

// Controls of the dialogs.
enum DialogControlId : int {
    kIdOk = 1,
    kIdCancel = 2,
    kIdOutOfTolList = 1021,
    kIdAboutBuildDate = 1007,
    kIdArchCatalogField = 1016,
};

}  // namespace lumbra
