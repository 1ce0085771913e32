/*
 * Compares an entry's archive with the register's own, and builds either a path below the local
 * root or a descriptive one.
 */
#include "register/register_entry.h"

namespace lumbra {

bool IsOfThisArchive(const CProtocolRegister& reg, const RegisterProtocol& entry) {
    return entry.m_Archive == reg.Archive();
}

std::string EntryPath(const CProtocolRegister& reg, const RegisterProtocol& entry) {
    return IsOfThisArchive(reg, entry) ? reg.AbsolutePath(entry.m_Path)
                                       : entry.m_Archive + "/" + entry.m_Path;
}

}  // namespace lumbra
