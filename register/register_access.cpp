/*
 * Keeps one open register per access object and hands out a raw pointer to it. Get reads the
 * setting and root, reuses the register while both are unchanged and the connection answers, and
 * otherwise replaces it through OpenRegisterAt. A freshly opened register passes through
 * SettleOpenedRegister before the caller sees it, so interrupted corrections and a lost history
 * are dealt with first.
 */
#include "register/register_access.h"

#include <sys/stat.h>

#include "platform/message_sink.h"
#include "platform/text.h"
#include "register/correction_intent.h"
#include "register/correction_journal.h"

namespace lumbra {

std::unique_ptr<CProtocolRegister> OpenRegisterAt(const std::string& setting,
                                                  const std::string& archiveRoot,
                                                  std::string& error) {
    RegisterLocation location = RegisterLocationOf(setting);
    std::unique_ptr<CProtocolRegister> pRegister =
        CProtocolRegister::Open(location, archiveRoot, error);
    // The location goes before the reason, as "location: reason", in the text form that redacts a
    // PostgreSQL connection string.
    if (pRegister == nullptr) {
        error = RegisterLocationText(location) + ": " + error;
    }
    return pRegister;
}

void SettleOpenedRegister(CProtocolRegister& reg) {
    IntentsResolved resolved;
    ResolveIntents(reg.ArchiveRoot(), &reg, std::string(), resolved);
    for (const std::string& note : resolved.m_Notes) {
        ShowMessage(Utf8ToCp1251(note), MsgIcon::kWarning, "Предупреждение..."_w);
    }
    // A new, emptied or lost register file knows no correction.
    SqlRows rows;
    std::string ignored;
    struct stat journal {};
    // The cheap file check comes first: without a journal, or with an empty one, there is nothing
    // to restore and no query is run. One row is enough to show that this archive has a history.
    if (stat((reg.ArchiveRoot() + "/" + kJournalName).c_str(), &journal) == 0 &&
        journal.st_size > 0 &&
        reg.Connection().Run("SELECT 1 FROM corrections WHERE archive = ? LIMIT 1", {reg.Archive()},
                             &rows, ignored) &&
        rows.empty()) {
        int nTaken = 0;
        if (TakeHistoryFromJournal(reg, nTaken, ignored) && nTaken > 0) {
            ShowMessage(
                "Реестр протоколов не содержал истории исправлений; она восстановлена из "
                "журнала исправлений ("_w +
                    std::to_string(nTaken) + ")."_w,
                MsgIcon::kInformation, "Информация"_w);
        }
    }
}

CProtocolRegister* CRegisterAccess::Get(std::string& error) {
    std::string setting = m_Setting();
    std::string root = m_ArchiveRoot();
    // A connection the server has dropped is opened anew, so that the caller
    // gets a register that works or the reason it cannot be reached, before
    // it writes anything that needs the register to follow.
    if (m_pRegister != nullptr && setting == m_OpenSetting && root == m_OpenRoot &&
        m_pRegister->Connection().IsAlive()) {
        return m_pRegister.get();
    }
    // The old register is destroyed before the new one is opened, which ends the life of pointers
    // given earlier. If opening fails, the member stays null and the next call tries again.
    m_pRegister.reset();
    m_pRegister = OpenRegisterAt(setting, root, error);
    if (m_pRegister == nullptr) {
        return nullptr;
    }
    // Remembered only after a successful open, from the same copies that were used to open it.
    m_OpenSetting = setting;
    m_OpenRoot = root;
    SettleOpenedRegister(*m_pRegister);
    return m_pRegister.get();
}

}  // namespace lumbra
