// Where the register is, and who writes to it: the user and the host that
// its entries and corrections name.

#include <pwd.h>
#include <unistd.h>

#include "platform/module_directory.h"
#include "register/protocol_register.h"

namespace lumbra {

namespace {

constexpr const char* kRegisterFileName = "register.sqlite3";

}  // namespace

RegisterLocation RegisterLocationOf(const std::string& setting) {
    if (setting.find_first_not_of(" \t") == std::string::npos) {
        std::string folder = UserDataDirectory();
        return {SqlEngine::kSqlite, (folder.empty() ? "." : folder) + "/" + kRegisterFileName};
    }
    return {SqlEngine::kPostgres, setting};
}

std::string RegisterLocationText(const RegisterLocation& location) {
    return location.m_Engine == SqlEngine::kSqlite ? location.m_Target
                                                   : RedactedConnection(location.m_Target);
}

std::string OsUserName() {
    struct passwd* pEntry = getpwuid(geteuid());
    if (pEntry != nullptr && pEntry->pw_name != nullptr) {
        return pEntry->pw_name;
    }
    return std::to_string(geteuid());
}

std::string HostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        return "localhost";
    }
    return name;
}

}  // namespace lumbra
