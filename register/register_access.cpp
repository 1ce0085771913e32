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
    if (pRegister == nullptr) {
        error = RegisterLocationText(location) + ": " + error;
    }
    return pRegister;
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
    m_pRegister.reset();
    m_pRegister = OpenRegisterAt(setting, root, error);
    if (m_pRegister == nullptr) {
        return nullptr;
    }
    m_OpenSetting = setting;
    m_OpenRoot = root;
    // Corrections that a kill or a lost server cut off are finished or
    // undone before anything else reads or writes the register.
    IntentsResolved resolved;
    ResolveIntents(m_pRegister->ArchiveRoot(), m_pRegister.get(), std::string(), resolved);
    for (const std::string& note : resolved.m_Notes) {
        ShowMessage(Utf8ToCp1251(note), MsgIcon::kWarning, "Предупреждение..."_w);
    }
    // A register that knows no correction of an archive whose journal
    // records some (a new, emptied or lost register file) takes the history
    // from the journal at once.
    SqlRows rows;
    std::string ignored;
    struct stat journal {};
    if (stat((m_pRegister->ArchiveRoot() + "/" + kJournalName).c_str(), &journal) == 0 &&
        journal.st_size > 0 &&
        m_pRegister->Connection().Run("SELECT 1 FROM corrections WHERE archive = ? LIMIT 1",
                                      {m_pRegister->Archive()}, &rows, ignored) &&
        rows.empty()) {
        int nTaken = 0;
        if (TakeHistoryFromJournal(*m_pRegister, nTaken, ignored) && nTaken > 0) {
            ShowMessage(
                "Реестр протоколов не содержал истории исправлений; она восстановлена из "
                "журнала исправлений ("_w +
                    std::to_string(nTaken) + ")."_w,
                MsgIcon::kInformation, "Информация"_w);
        }
    }
    return m_pRegister.get();
}

}  // namespace lumbra
