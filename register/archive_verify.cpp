/*
 * Checks an archive folder against its register and its journal of corrections, and reports where
 * the three disagree. VerifyArchive makes one CVerifier, whose Run first gathers the journal's
 * chain, the register's rows and the hashes of the files on disk, and then compares them, adding
 * findings to the caller's report. The verdict, text and JSON functions work from that report
 * alone. AcceptProtocol is the counterpart for a file changed outside the program: it enters the
 * file's present bytes as a correction, so that a later check finds them explained.
 */
#include "register/archive_verify.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "documents/protocol_markers.h"
#include "documents/report_file.h"
#include "platform/local_time.h"
#include "platform/real_path.h"
#include "platform/sha256.h"
#include "register/archive_history.h"
#include "register/correction_intent.h"
#include "register/correction_journal.h"
#include "register/register_time.h"

namespace lumbra {

namespace {

namespace fs = std::filesystem;

struct ClassWords {
    const char* m_pWord;
    const char* m_pName;
};

// Indexed by int(VerifyClass), so the rows must stand in the order of the enumerators. A class
// added without a row leaves null pointers here, which VerifyReportText would turn into a
// std::string. The first word is for JSON, the second for the text report.
const ClassWords kClassWords[kVerifyClasses] = {
    {"unchanged", "без изменений"},
    {"changedOutside", "изменен вне программы"},
    {"missing", "отсутствует"},
    {"notInRegister", "нет в реестре"},
    {"keptMissing", "нет сохраненной версии в history/"},
    {"journalBroken", "цепочка журнала исправлений нарушена"},
    {"journalCut", "журнал исправлений укорочен"},
    {"registerDiffers", "реестр расходится с архивом"},
};

// A hash as the text shows it: its first twelve digits.
std::string Short(const std::string& sha) {
    // An empty hash means that none is known, and the text then says so instead of showing a
    // blank.
    return sha.empty() ? std::string("нет") : sha.substr(0, 12);
}

// What the register holds of a protocol of this archive.
struct HeldProtocol {
    std::string m_Sha256;   // of the bytes last indexed
    std::string m_Written;  // of the bytes last written or accepted
};

// The state of one check. The members are filled by Run, ReadRegister and WalkFiles and only read
// by the Check methods, which write nothing but findings.
class CVerifier {
  public:
    CVerifier(CProtocolRegister& reg, VerifyReport& report) : m_Register(reg), m_Report(report) {}

    int Run(std::string& error) {
        // Only the report is reset here. The maps and the correction list are not, so a verifier
        // is good for a single Run.
        m_Report = {};
        m_Report.m_Root = m_Register.ArchiveRoot();
        struct stat root {};
        if (stat(m_Report.m_Root.c_str(), &root) != 0 || !S_ISDIR(root.st_mode)) {
            error = m_Report.m_Root + ": " + std::strerror(errno != 0 ? errno : ENOTDIR);
            return 0;
        }
        int nError = 0;
        const std::string journal = m_Report.m_Root + "/" + kJournalName;
        // A broken chain does not stop the check: it comes back in m_Chain and becomes a finding
        // in CheckJournal. Only a failure of the call itself ends the run.
        if (!CheckJournalChain(journal, m_Chain, nError)) {
            error = journal + ": " + std::strerror(nError);
            return 0;
        }
        for (const auto& [nLine, entry] : m_Chain.m_Entries) {
            m_LastCorrected[entry.m_Path] = entry.m_ShaAfter;
        }
        // Everything must be gathered before the first comparison: with half the register or half
        // the tree read, whole protocols would be reported as missing or not registered.
        if (!ReadRegister(error) || !WalkFiles(error)) {
            return 0;
        }
        CheckProtocols();
        CheckKeptVersions();
        CheckJournal();
        CheckCorrections();
        return 1;
    }

  private:
    int ReadRegister(std::string& error) {
        SqlRows rows;
        // A row without written_sha256 falls back to the indexed hash, so the two fields of
        // HeldProtocol are then equal and the protocol is judged by that one hash.
        if (!m_Register.Connection().Run(
                "SELECT path, sha256, COALESCE(written_sha256, sha256) FROM protocols WHERE "
                "archive = ?",
                {m_Register.Archive()}, &rows, error)) {
            return 0;
        }
        for (const SqlRow& row : rows) {
            m_Held[ColumnText(row, 0)] = {ColumnText(row, 1), ColumnText(row, 2)};
        }
        rows.clear();
        // The order by kept, then id, decides which row stands for a kept name that occurs twice:
        // the maps below are filled with emplace, which keeps the first, so the lowest id wins.
        if (!m_Register.Connection().Run(
                "SELECT path, at, at_utc, os_user, host, field, old_value, new_value, "
                "sha256_before, sha256_after, kept FROM corrections WHERE archive = ? ORDER BY "
                "kept, id",
                {m_Register.Archive()}, &rows, error)) {
            return 0;
        }
        for (const SqlRow& row : rows) {
            CorrectionEntry entry;
            entry.m_Path = ColumnText(row, 0);
            entry.m_At = ColumnText(row, 1);
            entry.m_nAtUtc = ColumnNumber(row, 2);
            entry.m_User = ColumnText(row, 3);
            entry.m_Host = ColumnText(row, 4);
            entry.m_Field = ColumnText(row, 5);
            entry.m_OldValue = ColumnText(row, 6);
            entry.m_NewValue = ColumnText(row, 7);
            entry.m_ShaBefore = ColumnText(row, 8);
            entry.m_ShaAfter = ColumnText(row, 9);
            entry.m_Kept = ColumnText(row, 10);
            m_Corrections.push_back(std::move(entry));
        }
        // A second loop, because the map points into m_Corrections: a push_back may move the
        // elements and leave earlier pointers dangling. The vector must not change after this.
        for (const CorrectionEntry& entry : m_Corrections) {
            m_HeldByKept.emplace(entry.m_Kept, &entry);
        }
        return m_Register.GoneEntries(m_Gone, error) && m_Register.ReadJournalEnd(m_End, error);
    }

    // Every .htm file below the mode folders, by its path relative to the
    // root, with the hash of its bytes.
    int WalkFiles(std::string& error) {
        // Only the two mode folders are walked, so the history folder and the journal beside them
        // are not taken for protocols.
        for (const char* pMode : {kOtkFolder, kPoverkaFolder}) {
            std::error_code failure;
            const std::string folder = m_Report.m_Root + "/" + pMode;
            fs::recursive_directory_iterator it(folder, fs::directory_options::none, failure);
            // An archive may lack one of the mode folders; that is no error. Protocols the
            // register holds below it then turn up as missing.
            if (failure == std::errc::no_such_file_or_directory) {
                continue;
            }
            for (; !failure && it != fs::recursive_directory_iterator(); it.increment(failure)) {
                std::error_code ignored;
                // is_regular_file follows links, so a protocol that is a link to a file is
                // included, while a link that leads nowhere is passed over. The extension is
                // compared with case.
                if (it->path().extension() != ".htm" || !it->is_regular_file(ignored)) {
                    continue;
                }
                const std::string path = it->path().string();
                std::string bytes;
                int nError = 0;
                if (!ReadWholeFile(path, bytes, nError)) {
                    // One unreadable file does not end the walk. The text must begin with the full
                    // path and ": ", since Unreadable finds the file again by that prefix.
                    m_Report.m_Unreadable.push_back(path + ": " + std::strerror(nError));
                    continue;
                }
                // Cuts the root and the slash after it, which gives the form of path the register
                // and the journal use. With the root "/a", "/a/x/1.htm" becomes "x/1.htm".
                m_Files[path.substr(m_Report.m_Root.size() + 1)] = Sha256Hex(bytes);
            }
            if (failure) {
                // A folder that cannot be walked to its end fails the whole check, because the
                // files not reached would otherwise count as missing.
                error = folder + ": " + failure.message();
                return 0;
            }
        }
        return 1;
    }

    // A finding that concerns no journal line keeps nLine at 0; lines are counted from 1.
    void Add(VerifyClass kind, const std::string& path, const std::string& detail,
             int64_t nLine = 0) {
        m_Report.m_Findings.push_back({kind, path, nLine, detail});
    }

    // The bytes the latest correction of the journal left in a protocol: a
    // correction the register has not yet taken explains them as well.
    std::optional<std::string> LastCorrected(const std::string& relative) const {
        auto found = m_LastCorrected.find(relative);
        return found == m_LastCorrected.end() ? std::nullopt
                                              : std::optional<std::string>(found->second);
    }

    // Sorts each file read into one class, then looks the other way for protocols the register
    // knows, or once knew, that have no file.
    void CheckProtocols() {
        for (const auto& [relative, sha] : m_Files) {
            auto held = m_Held.find(relative);
            if (held == m_Held.end()) {
                auto gone = m_Gone.find(relative);
                Add(VerifyClass::kNotInRegister, relative,
                    gone == m_Gone.end() ? "файл " + Short(sha) + " не внесен в реестр"
                                         : "файл " + Short(sha) +
                                               " снова в архиве; реестр удалил его запись, "
                                               "когда файла не было (записан программой " +
                                               Short(gone->second) + ")");
                continue;
            }
            const std::string& written = held->second.m_Written;
            // Judged by the written hash and not by the indexed one: a file altered outside and
            // indexed since still counts as changed. Where the journal has no correction of the
            // file, LastCorrected is empty and compares unequal to any hash.
            if (sha != written && LastCorrected(relative) != sha) {
                Add(VerifyClass::kChangedOutside, relative,
                    "записан программой " + Short(written) + ", файл " + Short(sha));
            } else if (held->second.m_Sha256 != sha && held->second.m_Sha256 != written) {
                // The file itself is explained, but the register indexed other bytes. If the
                // journal took the file from A to B and the register still holds A for both
                // hashes, that is a register lagging behind and passes as unchanged; an indexed C
                // lands here.
                Add(VerifyClass::kRegisterDiffers, relative,
                    "реестр хранит " + Short(held->second.m_Sha256) + ", файл " + Short(sha));
            } else {
                Add(VerifyClass::kUnchanged, relative, {});
            }
        }
        for (const auto& [relative, held] : m_Held) {
            // A file that is there but could not be read is already listed in m_Unreadable and
            // must not be called missing as well.
            if (m_Files.count(relative) == 0 && !Unreadable(relative)) {
                Add(VerifyClass::kMissing, relative,
                    "файла нет (записан программой " + Short(held.m_Written) + ")");
            }
        }
        // Protocols whose entries the register removed. Those that are back on disk were handled
        // in the first loop, and those with a current entry in the second, so none is reported
        // twice.
        for (const auto& [relative, written] : m_Gone) {
            if (m_Files.count(relative) == 0 && m_Held.count(relative) == 0 &&
                !Unreadable(relative)) {
                Add(VerifyClass::kMissing, relative,
                    "файла нет; реестр удалил его запись (записан программой " + Short(written) +
                        ")");
            }
        }
    }

    bool Unreadable(const std::string& relative) const {
        // The ": " at the end closes the name, so that "1.htm" does not match the message of a
        // file called "1.htm.htm".
        const std::string path = m_Report.m_Root + "/" + relative + ": ";
        return std::any_of(m_Report.m_Unreadable.begin(), m_Report.m_Unreadable.end(),
                           [&](const std::string& text) { return text.rfind(path, 0) == 0; });
    }

    // Each correction's kept version, as the journal or the register names
    // it, is there with the bytes it had before the correction.
    void CheckKeptVersions() {
        // Journal and register usually name the same versions, so they are merged by kept name.
        // The journal goes in first and emplace does not replace, so its hash is the one checked
        // where the two differ.
        std::map<std::string, const CorrectionEntry*> byKept;
        for (const auto& [nLine, entry] : m_Chain.m_Entries) {
            byKept.emplace(entry.m_Kept, &entry);
        }
        for (const CorrectionEntry& entry : m_Corrections) {
            byKept.emplace(entry.m_Kept, &entry);
        }
        for (const auto& [kept, pEntry] : byKept) {
            if (!pEntry->KeepsVersion()) {
                continue;  // an acceptance
            }
            std::string bytes;
            int nError = 0;
            if (!ReadWholeFile(m_Report.m_Root + "/" + kept, bytes, nError)) {
                Add(VerifyClass::kKeptMissing, kept,
                    "версия до исправления " + pEntry->m_Path + ": " + std::strerror(nError));
            } else if (!pEntry->m_ShaBefore.empty() && Sha256Hex(bytes) != pEntry->m_ShaBefore) {
                // A version that is there with other bytes falls into the same class as an absent
                // one; the detail tells them apart. Where no earlier hash was recorded, being
                // readable is enough.
                Add(VerifyClass::kKeptMissing, kept,
                    "версия до исправления " + pEntry->m_Path + " изменена: " +
                        Short(Sha256Hex(bytes)) + " вместо " + Short(pEntry->m_ShaBefore));
            }
        }
    }

    // Three separate tests: the chain within the journal, the journal against the end the register
    // stored, and that end against the corrections the register holds. One journal can fail more
    // than one.
    void CheckJournal() {
        const int64_t nLines = int64_t(m_Chain.m_Hashes.size());
        if (m_Chain.m_nBrokenAt != 0) {
            Add(VerifyClass::kJournalBroken, kJournalName,
                "строка " + std::to_string(m_Chain.m_nBrokenAt) + ": " +
                    (m_Chain.m_Why == "no hash of the line before"
                         ? std::string("нет хеша предыдущей строки")
                     : m_Chain.m_nBrokenAt == 1 ? std::string("нет начального значения цепочки")
                                                : "хеш предыдущей строки не совпадает (строка " +
                                                      std::to_string(m_Chain.m_nBrokenAt - 1) +
                                                      " изменена, вставлена или удалена)"),
                m_Chain.m_nBrokenAt);
        }
        if (m_End.m_nLine > nLines) {
            Add(VerifyClass::kJournalCut, kJournalName,
                "реестр знает " + std::to_string(m_End.m_nLine) + " строк журнала, в журнале " +
                    std::to_string(nLines),
                nLines + 1);
        } else if (m_End.m_nLine > 0 &&
                   m_Chain.m_Hashes[size_t(m_End.m_nLine - 1)] != m_End.m_Sha256) {
            // The journal is long enough, but the line at the stored end has another hash, as when
            // lines were cut and others written in their place. A stored end of 0 means there is
            // nothing to compare.
            Add(VerifyClass::kJournalBroken, kJournalName,
                "строка " + std::to_string(m_End.m_nLine) +
                    " не та, что реестр записал концом журнала",
                m_End.m_nLine);
        }
        // The register enters a chained line's correction together with the
        // end of the journal it makes: its end is that line or a later one.
        int64_t nTaken = 0;
        // Lines before m_nChainedFrom are left out, since the rule above holds for chained lines
        // only; 0 there means that no line is chained.
        for (const auto& [nLine, entry] : m_Chain.m_Entries) {
            if (m_Chain.m_nChainedFrom != 0 && nLine >= m_Chain.m_nChainedFrom &&
                HeldCorrection(entry.m_Kept) != nullptr) {
                nTaken = nLine;
            }
        }
        if (nTaken > m_End.m_nLine) {
            Add(VerifyClass::kJournalCut, kJournalName,
                m_End.m_nLine == 0
                    ? "реестр не хранит конца журнала, хотя внес исправление строки " +
                          std::to_string(nTaken)
                    : "реестр внес исправление строки " + std::to_string(nTaken) +
                          ", но хранит концом журнала строку " + std::to_string(m_End.m_nLine),
                nTaken);
        }
    }

    const CorrectionEntry* HeldCorrection(const std::string& kept) const {
        auto found = m_HeldByKept.find(kept);
        return found == m_HeldByKept.end() ? nullptr : found->second;
    }

    // The kept name is not compared, as the callers have already matched the two by it. The UTC
    // time is not compared either; the local time text is.
    static bool SameCorrection(const CorrectionEntry& a, const CorrectionEntry& b) {
        return a.m_Path == b.m_Path && a.m_Field == b.m_Field && a.m_OldValue == b.m_OldValue &&
               a.m_NewValue == b.m_NewValue && a.m_ShaBefore == b.m_ShaBefore &&
               a.m_ShaAfter == b.m_ShaAfter && a.m_User == b.m_User && a.m_Host == b.m_Host &&
               a.m_At == b.m_At;
    }

    // The register's history and the journal's, correction by correction.
    void CheckCorrections() {
        // Both histories are matched by kept name, which carries the moment to the microsecond and
        // so tells two corrections of one protocol apart.
        std::set<std::string> inJournal;
        for (const auto& [nLine, entry] : m_Chain.m_Entries) {
            inJournal.insert(entry.m_Kept);
            const CorrectionEntry* pHeld = HeldCorrection(entry.m_Kept);
            if (pHeld == nullptr) {
                Add(VerifyClass::kRegisterDiffers, entry.m_Path,
                    "исправления строки " + std::to_string(nLine) +
                        " журнала нет в реестре (archive rebuild внесет его)",
                    nLine);
            } else if (!SameCorrection(*pHeld, entry)) {
                Add(VerifyClass::kRegisterDiffers, entry.m_Path,
                    "исправление в реестре не совпадает со строкой " + std::to_string(nLine) +
                        " журнала",
                    nLine);
            }
        }
        // The reverse direction: a correction that only the register knows, as when its line was
        // taken out of the journal.
        for (const CorrectionEntry& entry : m_Corrections) {
            if (inJournal.count(entry.m_Kept) == 0) {
                Add(VerifyClass::kRegisterDiffers, entry.m_Path,
                    "исправления реестра (" + entry.m_Kept + ") нет в журнале");
            }
        }
    }

    CProtocolRegister& m_Register;
    VerifyReport& m_Report;
    JournalChain m_Chain;
    JournalEnd m_End;
    std::map<std::string, HeldProtocol> m_Held;
    std::map<std::string, std::string> m_Gone;
    std::map<std::string, std::string> m_Files;
    std::vector<CorrectionEntry> m_Corrections;
    std::map<std::string, const CorrectionEntry*> m_HeldByKept;
    // The bytes the journal's latest correction of each protocol left.
    std::map<std::string, std::string> m_LastCorrected;
};

}  // namespace

const char* VerifyClassWord(VerifyClass kind) {
    return kClassWords[int(kind)].m_pWord;
}

const char* VerifyClassName(VerifyClass kind) {
    return kClassWords[int(kind)].m_pName;
}

int VerifyReport::Count(VerifyClass kind) const {
    return int(std::count_if(m_Findings.begin(), m_Findings.end(),
                             [kind](const VerifyFinding& f) { return f.m_Class == kind; }));
}

// An unreadable file is enough to deny it, since nothing is known of its bytes. An archive with no
// findings at all counts as whole.
bool VerifyReport::Whole() const {
    return m_Unreadable.empty() &&
           std::all_of(m_Findings.begin(), m_Findings.end(),
                       [](const VerifyFinding& f) { return f.m_Class == VerifyClass::kUnchanged; });
}

// Returns 1 when the check could be carried out, whatever it found; the caller must ask Whole()
// for the outcome. On 0, error says why and the report is incomplete.
int VerifyArchive(CProtocolRegister& reg, VerifyReport& report, std::string& error) {
    CVerifier verifier(reg, report);
    return verifier.Run(error);
}

std::string VerifyReportText(const VerifyReport& report) {
    std::string text = "Проверка архива " + report.m_Root + "\n";
    for (int n = 0; n < kVerifyClasses; ++n) {
        const VerifyClass kind = VerifyClass(n);
        std::string name = VerifyClassName(kind);
        text += name + ": " + std::to_string(report.Count(kind)) + "\n";
        for (const VerifyFinding& finding : report.m_Findings) {
            // Unchanged protocols appear as a count only, so that the differences are not lost
            // among them.
            if (finding.m_Class == kind && kind != VerifyClass::kUnchanged) {
                text += "  " + finding.m_Path + ": " + finding.m_Detail + "\n";
            }
        }
    }
    for (const std::string& unreadable : report.m_Unreadable) {
        text += "Не прочитан: " + unreadable + "\n";
    }
    return text + VerifyVerdict(report) + "\n";
}

std::string VerifyVerdict(const VerifyReport& report) {
    // Unchanged protocols are findings too and are taken off. Of 40 findings with 37 unchanged,
    // plus 1 unreadable file, 3 + 1 = 4 are reported.
    const int nFound = int(report.m_Findings.size()) - report.Count(VerifyClass::kUnchanged);
    return report.Whole() ? "Архив цел."
                          : "Обнаружено расхождений: " +
                                std::to_string(nFound + int(report.m_Unreadable.size())) + ".";
}

// Both classes come only from the loop over files that were read, so m_Path names a protocol that
// was there during the check. A kRegisterDiffers path may come from a correction whose file is
// gone.
bool VerifyFindingOpens(const VerifyFinding& finding) {
    return finding.m_Class == VerifyClass::kChangedOutside ||
           finding.m_Class == VerifyClass::kNotInRegister;
}

// Narrower than VerifyFindingOpens: a file the register does not hold can be opened but is not
// offered for acceptance.
bool VerifyFindingAccepts(const VerifyFinding& finding) {
    return finding.m_Class == VerifyClass::kChangedOutside;
}

nlohmann::ordered_json VerifyReportJson(const VerifyReport& report) {
    nlohmann::ordered_json counts = nlohmann::ordered_json::object();
    // Each class gets its count, zeros and unchanged included, so a reader of the JSON can rely on
    // the keys being there. The findings below leave the unchanged out.
    for (int n = 0; n < kVerifyClasses; ++n) {
        counts[VerifyClassWord(VerifyClass(n))] = report.Count(VerifyClass(n));
    }
    nlohmann::ordered_json findings = nlohmann::ordered_json::array();
    for (const VerifyFinding& finding : report.m_Findings) {
        if (finding.m_Class != VerifyClass::kUnchanged) {
            findings.push_back({{"class", VerifyClassWord(finding.m_Class)},
                                {"path", finding.m_Path},
                                {"line", finding.m_nLine},
                                {"detail", finding.m_Detail}});
        }
    }
    return {{"root", report.m_Root},
            {"whole", report.Whole()},
            {"counts", counts},
            {"findings", findings},
            {"unreadable", report.m_Unreadable}};
}

// Returns 1 with bNothing set when there was nothing to accept, and 0 with error set when it
// failed. A failure after the journal line is written does not take that line back.
int AcceptProtocol(CProtocolRegister& reg, const std::string& path, CorrectionEntry& accepted,
                   bool& bNothing, std::string& error) {
    bNothing = false;
    std::string relative;
    if (!reg.RelativePath(path, relative)) {
        error = path + ": not a file in the archive " + reg.ArchiveRoot();
        return 0;
    }
    const std::string file = reg.AbsolutePath(relative);
    CProtocolLock lock;
    int nError = 0;
    // Taken before the bytes are read, so that a correction made under the same lock cannot come
    // between the hash and the journal line that records it.
    if (!lock.Take(file, 10000, nError)) {
        error = file + ": " + std::strerror(nError);
        return 0;
    }
    std::string bytes;
    std::optional<RegisterProtocol> held;
    std::map<std::string, std::string> gone;
    if (!ReadWholeFile(file, bytes, nError)) {
        error = file + ": " + std::strerror(nError);
        return 0;
    }
    if (!reg.Entry(relative, held, error) || !reg.GoneEntries(gone, error)) {
        return 0;
    }
    auto now = std::chrono::system_clock::now();
    CorrectionEntry& entry = accepted;
    entry = {};
    entry.m_Archive = reg.Archive();
    entry.m_Path = relative;
    entry.m_nAtUtc = int64_t(std::chrono::system_clock::to_time_t(now));
    entry.m_At = LocalTimeText(std::time_t(entry.m_nAtUtc));
    entry.m_User = OsUserName();
    entry.m_Host = HostName();
    entry.m_Field = kAcceptedField;
    // The last hash known to be the program's own: from the current entry, else from the entry the
    // register removed, else empty for a file it has no trace of.
    entry.m_ShaBefore = held                        ? held->m_WrittenSha256
                        : gone.count(relative) != 0 ? gone[relative]
                                                    : std::string();
    entry.m_ShaAfter = Sha256Hex(bytes);
    // No version is written under this name. It is still needed as the key by which
    // CheckCorrections pairs the journal's line with the register's entry.
    entry.m_Kept = KeptVersionName(relative, now);
    // Only a current entry makes the acceptance needless. A file that came back with its old bytes
    // after its entry was removed still goes on, so that it is entered again.
    if (held && entry.m_ShaBefore == entry.m_ShaAfter) {
        bNothing = true;
        return 1;
    }
    // The intent first: a kill after it is finished by the next program, the
    // file being as accepted.
    CCorrectionIntent intent;
    const std::string journal = reg.ArchiveRoot() + "/" + kJournalName;
    JournalEnd end;
    // The journal comes before the register: a line the register lacks can be entered from the
    // journal later. If the line cannot be written, the intent is removed, so that nothing is left
    // to finish.
    if (!intent.Write(reg.ArchiveRoot(), entry, nError) ||
        !AppendJournalEntry(journal, entry, end, nError)) {
        error = journal + ": " + std::strerror(nError);
        intent.Remove();
        return 0;
    }
    if (!reg.AddCorrection(entry, error, &end) || !reg.IndexFile(file, std::nullopt, error, true)) {
        return 0;  // the intent stays for the next program
    }
    // Last of all: once the intent is gone, nothing would prompt the next program to complete the
    // register.
    intent.Remove();
    return 1;
}

}  // namespace lumbra
