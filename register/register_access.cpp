#include "register/register_access.h"

namespace lumbra {

CProtocolRegister* CRegisterAccess::Get(std::string& error) {
    std::string setting = m_Setting();
    std::string root = m_ArchiveRoot();
    if (m_pRegister != nullptr && setting == m_OpenSetting && root == m_OpenRoot) {
        return m_pRegister.get();
    }
    m_pRegister.reset();
    RegisterLocation location = RegisterLocationOf(setting);
    m_pRegister = CProtocolRegister::Open(location, root, error);
    if (m_pRegister == nullptr) {
        error = RegisterLocationText(location) + ": " + error;
        return nullptr;
    }
    m_OpenSetting = setting;
    m_OpenRoot = root;
    return m_pRegister.get();
}

}  // namespace lumbra
