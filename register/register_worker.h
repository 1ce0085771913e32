#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "register/protocol_register.h"
#include "register/register_rows.h"

// The register's calls of a window, on a thread of their own: a register is
// used by one thread only, so the worker opens its own at the place the
// setting Register names, for the archive root of the request, and keeps it
// open while both stay the same. The window's thread never waits for the
// register: a request returns at once with its number, and its answer comes
// through the callback, on the worker's thread, with the same number. A find
// or a history asked while an older one of its kind still waits supersedes
// it: the older one gets no answer.
//
// The worker's find gives the matches as the register holds them; the caller
// checks the files of the rows it shows (CheckProtocolFile) and asks the
// worker to follow what it found (Index, Drop). After each answer the worker
// walks the archive as the register's Find does and, when the walk took in a
// file filed, changed or removed behind the register's back, answers the
// same find again.
//
// A call of the caller's own (an export, a report) runs on the worker's
// register as the finds do and answers with what it put into its answer; it
// supersedes nothing and is superseded by nothing.

namespace lumbra {

struct RegisterAnswer {
    enum class Kind { kFound, kHistory, kCall };
    Kind m_Kind = Kind::kFound;
    uint64_t m_nRequest = 0;
    bool m_bDone = false;
    std::string m_Error;  // when not done: the reason, naming the register
    RegisterOrigin m_Origin;
    std::vector<RegisterProtocol> m_Found;   // kFound
    std::string m_Relative;                  // kHistory: the protocol's path
    std::vector<CorrectionEntry> m_History;  // kHistory
    int m_nCount = 0;                        // kCall: what the call counted
    std::string m_Text;                      // kCall: what the call made
};

struct RegisterWorkerRequest;
struct RegisterWorkerState;

class CRegisterWorker {
  public:
    using Reply = std::function<void(std::shared_ptr<RegisterAnswer>)>;
    // A call on the worker's register: true when done, else false with
    // answer.m_Error set. It may be made a second time, over a new
    // connection, when the server dropped the first.
    using Call = std::function<bool(CProtocolRegister& reg, RegisterAnswer& answer)>;

    // reply is called on the worker's thread, never after the worker is
    // destroyed.
    explicit CRegisterWorker(Reply reply);
    // Waits at most 50 ms for a request under way (a server that does not
    // answer): its thread then ends by itself once the call returns, without
    // an answer.
    ~CRegisterWorker();
    CRegisterWorker(const CRegisterWorker&) = delete;
    CRegisterWorker& operator=(const CRegisterWorker&) = delete;

    // setting: the text of the setting Register; root: the archive root.
    uint64_t Find(const std::string& setting, const std::string& root,
                  const RegisterFilter& filter);
    // The corrections of the protocol at relative, oldest first.
    uint64_t History(const std::string& setting, const std::string& root,
                     const std::string& relative);
    // Runs call on the worker's register; answered with kind kCall.
    uint64_t Run(const std::string& setting, const std::string& root, Call call);
    // Indexes the file at relative anew (its entry keeps its time of saving);
    // no answer.
    void Index(const std::string& setting, const std::string& root, const std::string& relative);
    // Drops the entry of a file gone; no answer.
    void Drop(const std::string& setting, const std::string& root, const std::string& relative);
    // Frees the rows of an answer no longer shown on the worker's thread:
    // a hundred thousand entries take the window's thread tens of
    // milliseconds.
    void Dispose(std::vector<RegisterProtocol> rows);

  private:
    uint64_t Ask(RegisterWorkerRequest request);

    std::shared_ptr<RegisterWorkerState> m_pShared;
    std::thread m_Thread;
};

}  // namespace lumbra
