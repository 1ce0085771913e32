#pragma once

#include <functional>
#include <memory>
#include <string>

#include "register/protocol_register.h"

// The register of a program: opened on the first need, for the archive root
// of the moment, and opened anew when the root setting has changed since or
// the server has dropped the connection. A failure to open is tried again on
// the next need.

namespace lumbra {

// Opens the register that the setting Register names for the archive below
// archiveRoot; null with the reason in error, which names the register (no
// password in it).
std::unique_ptr<CProtocolRegister> OpenRegisterAt(const std::string& setting,
                                                  const std::string& archiveRoot,
                                                  std::string& error);

class CRegisterAccess {
  public:
    // setting: the text of the setting Register; archiveRoot: the archive
    // root of the moment (the setting ArchCatalog).
    CRegisterAccess(std::function<std::string()> setting, std::function<std::string()> archiveRoot)
        : m_Setting(std::move(setting)), m_ArchiveRoot(std::move(archiveRoot)) {}

    // The register, or null with the reason in error (no password in it).
    CProtocolRegister* Get(std::string& error);

    // The setting Register and the archive root as they are now, for a
    // register of another thread's own at the same place.
    std::string Setting() const { return m_Setting(); }
    std::string ArchiveRoot() const { return m_ArchiveRoot(); }

  private:
    std::function<std::string()> m_Setting;
    std::function<std::string()> m_ArchiveRoot;
    std::string m_OpenSetting;
    std::string m_OpenRoot;
    std::unique_ptr<CProtocolRegister> m_pRegister;
};

}  // namespace lumbra
