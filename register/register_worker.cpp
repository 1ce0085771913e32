/*
 * Runs a window's register calls on one worker thread, fed by a queue. The public request methods
 * build a RegisterWorkerRequest and hand it to Ask, which numbers and queues it under the shared
 * mutex; ServeRequests takes requests from the front, runs them through CServer without the mutex
 * and calls the reply with it held. CServer lives on the worker's thread and keeps the open
 * register there, so it needs no lock. The queue, flags and reply sit in RegisterWorkerState,
 * owned jointly by the window's object and the thread, so a thread left behind at destruction
 * still has them.
 */
#include "register/register_worker.h"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "register/register_access.h"

namespace lumbra {

// One queued call. Setting, root and relative path are held as copies, since the caller's strings
// may be gone by the time the worker gets to it.
struct RegisterWorkerRequest {
    enum class Kind { kFind, kHistory, kCall, kIndex, kDrop, kDispose };

    RegisterWorkerRequest() = default;
    RegisterWorkerRequest(Kind kind, std::string setting, std::string root, std::string relative)
        : m_Kind(kind),
          m_Setting(std::move(setting)),
          m_Root(std::move(root)),
          m_Relative(std::move(relative)) {}

    Kind m_Kind = Kind::kFind;
    uint64_t m_nNumber = 0;
    std::string m_Setting;
    std::string m_Root;
    std::string m_Relative;
    RegisterFilter m_Filter;               // kFind
    std::vector<RegisterProtocol> m_Rows;  // kDispose
    CRegisterWorker::Call m_Call;          // kCall
};

// What the window's thread and the worker's share, under m_Mutex.
struct RegisterWorkerState {
    std::mutex m_Mutex;
    // Serves two waits: the worker's for a request or the stop, and the destructor's for m_bBusy
    // to fall.
    std::condition_variable m_Wake;
    std::deque<RegisterWorkerRequest> m_Queue;
    uint64_t m_nLast = 0;
    bool m_bStop = false;
    bool m_bBusy = false;  // a request is under way
    CRegisterWorker::Reply m_Reply;

    // Whether a find waits: the one under way is then stale.
    bool FindWaits() const {
        for (const RegisterWorkerRequest& request : m_Queue) {
            if (request.m_Kind == RegisterWorkerRequest::Kind::kFind) {
                return true;
            }
        }
        return false;
    }
};

namespace {

using AnswerPtr = std::shared_ptr<RegisterAnswer>;

constexpr std::chrono::milliseconds kStopGrace{50};

// The worker thread's register and what it serves with it.
class CServer {
  public:
    // The answer of a find or a history; null for the writes, whose failure
    // the next find's walk makes good.
    AnswerPtr Serve(const RegisterWorkerRequest& request) {
        auto answer = std::make_shared<RegisterAnswer>();
        answer->m_nRequest = request.m_nNumber;
        switch (request.m_Kind) {
            case RegisterWorkerRequest::Kind::kFind:
                answer->m_Kind = RegisterAnswer::Kind::kFound;
                answer->m_bDone = Call(request, *answer, [&](CProtocolRegister& reg) {
                    return reg.FindHeld(request.m_Filter, answer->m_Found, answer->m_Error);
                });
                return answer;
            case RegisterWorkerRequest::Kind::kHistory:
                answer->m_Kind = RegisterAnswer::Kind::kHistory;
                answer->m_Relative = request.m_Relative;
                answer->m_bDone = Call(request, *answer, [&](CProtocolRegister& reg) {
                    return reg.History(request.m_Relative, answer->m_History, answer->m_Error);
                });
                return answer;
            case RegisterWorkerRequest::Kind::kCall:
                answer->m_Kind = RegisterAnswer::Kind::kCall;
                answer->m_bDone = Call(request, *answer, [&](CProtocolRegister& reg) {
                    return request.m_Call(reg, *answer);
                });
                return answer;
            case RegisterWorkerRequest::Kind::kIndex:
                Call(request, *answer, [&](CProtocolRegister& reg) {
                    return reg.IndexFile(reg.AbsolutePath(request.m_Relative), std::nullopt,
                                         answer->m_Error);
                });
                return nullptr;
            case RegisterWorkerRequest::Kind::kDrop:
                Call(request, *answer, [&](CProtocolRegister& reg) {
                    return reg.Drop(request.m_Relative, answer->m_Error);
                });
                return nullptr;
            case RegisterWorkerRequest::Kind::kDispose:
                return nullptr;  // the rows go with the request
        }
        return nullptr;
    }

    // Walks the archive as the register's Find does (not when the root is not
    // there: a share not mounted keeps its entries); the find answered anew
    // when the walk took anything in, else null.
    AnswerPtr Walk(const RegisterWorkerRequest& find) {
        struct stat root {};
        // Serve has just answered this find on the same thread, so m_pRegister is still the
        // register of its setting and root.
        if (m_pRegister == nullptr || stat(m_pRegister->ArchiveRoot().c_str(), &root) != 0) {
            return nullptr;
        }
        RebuildCounts counts;
        std::string error;
        if (!m_pRegister->Rebuild(counts, error) || counts.m_nIndexed + counts.m_nDropped == 0) {
            return nullptr;
        }
        // The same request gives the new answer the same number. If this second find fails, null
        // is returned and the answer already given stands.
        AnswerPtr answer = Serve(find);
        return answer->m_bDone ? answer : nullptr;
    }

  private:
    template <typename Fn>
    bool Call(const RegisterWorkerRequest& request, RegisterAnswer& answer, Fn call) {
        // A call that fails over a connection the server has dropped is made
        // once more over a new one: the connection is not probed before each
        // call.
        for (int nTry = 0; nTry < 2; ++nTry) {
            CProtocolRegister* pRegister = Get(request, answer.m_Error);
            if (pRegister == nullptr) {
                return false;
            }
            answer.m_Origin = {pRegister->Archive(), pRegister->ArchiveRoot()};
            // Clears the first try's reason, which would otherwise stay in an answer that the
            // second try completes.
            answer.m_Error.clear();
            if (call(*pRegister)) {
                return true;
            }
            // A failure over a live connection is taken as final. A SQLite connection always
            // counts as alive, so only a PostgreSQL one can get the second try.
            if (pRegister->Connection().IsAlive()) {
                return false;
            }
            m_pRegister.reset();
        }
        return false;
    }

    // Gives the open register when setting and root are those it was opened with, else opens
    // another in its place. A failed open leaves null here, so the next request tries again even
    // with the same setting and root.
    CProtocolRegister* Get(const RegisterWorkerRequest& request, std::string& error) {
        if (m_pRegister != nullptr && request.m_Setting == m_Setting && request.m_Root == m_Root) {
            return m_pRegister.get();
        }
        m_pRegister = OpenRegisterAt(request.m_Setting, request.m_Root, error);
        if (m_pRegister != nullptr) {
            SettleOpenedRegister(*m_pRegister);
        }
        m_Setting = request.m_Setting;
        m_Root = request.m_Root;
        return m_pRegister.get();
    }

    std::unique_ptr<CProtocolRegister> m_pRegister;
    std::string m_Setting;
    std::string m_Root;
};

void ServeRequests(const std::shared_ptr<RegisterWorkerState>& pShared) {
    // Made before the lock and so destroyed after it: the register is closed on this thread with
    // the mutex already free.
    CServer server;
    std::unique_lock lock(pShared->m_Mutex);
    for (;;) {
        pShared->m_Wake.wait(lock, [&] { return pShared->m_bStop || !pShared->m_Queue.empty(); });
        if (pShared->m_bStop) {
            return;
        }
        RegisterWorkerRequest request = std::move(pShared->m_Queue.front());
        pShared->m_Queue.pop_front();
        pShared->m_bBusy = true;
        lock.unlock();
        AnswerPtr answer = server.Serve(request);
        // Frees the rows and whatever the call captured while the mutex is free; for kDispose this
        // is the whole work.
        request.m_Rows.clear();
        request.m_Call = nullptr;
        lock.lock();
        pShared->m_bBusy = false;
        pShared->m_Wake.notify_all();
        // The destructor may have taken the mutex during the call and emptied m_Reply; calling
        // that would throw.
        if (pShared->m_bStop) {
            return;
        }
        if (answer == nullptr) {
            continue;
        }
        // The reply runs with m_Mutex held, which keeps the destructor from finishing in the
        // middle of one. So it must not call the worker's methods, which would lock the same mutex
        // again, and it should return quickly, because Ask waits meanwhile.
        pShared->m_Reply(answer);
        // The walk follows only a find that succeeded and that no newer find waits to replace.
        // Waiting requests of other kinds do not prevent it and are served after it.
        if (request.m_Kind != RegisterWorkerRequest::Kind::kFind || !answer->m_bDone ||
            pShared->FindWaits()) {
            continue;
        }
        pShared->m_bBusy = true;
        lock.unlock();
        AnswerPtr again = server.Walk(request);
        lock.lock();
        pShared->m_bBusy = false;
        pShared->m_Wake.notify_all();
        if (pShared->m_bStop) {
            return;
        }
        // A find asked during the walk makes this second answer stale, so it is left out.
        if (again != nullptr && !pShared->FindWaits()) {
            pShared->m_Reply(again);
        }
    }
}

}  // namespace

CRegisterWorker::CRegisterWorker(Reply reply) : m_pShared(std::make_shared<RegisterWorkerState>()) {
    // Set before the thread starts, so no lock is needed yet. The thread gets its own shared_ptr,
    // which keeps the state alive if it is detached.
    m_pShared->m_Reply = std::move(reply);
    m_Thread = std::thread([pShared = m_pShared] { ServeRequests(pShared); });
}

CRegisterWorker::~CRegisterWorker() {
    bool bBusy = false;
    {
        std::unique_lock lock(m_pShared->m_Mutex);
        m_pShared->m_bStop = true;
        // No reply can start after this, and as replies run under the mutex, none is under way
        // now.
        m_pShared->m_Reply = nullptr;
        m_pShared->m_Queue.clear();
        m_pShared->m_Wake.notify_all();
        // A call about to return (a walk of a small archive) is given a
        // moment, so that the register is closed when the worker has gone.
        bBusy = !m_pShared->m_Wake.wait_for(lock, kStopGrace, [&] { return !m_pShared->m_bBusy; });
    }
    // An idle thread ends at once; a busy one holds what it needs and ends
    // when its call returns.
    if (bBusy) {
        m_Thread.detach();
    } else {
        m_Thread.join();
    }
}

uint64_t CRegisterWorker::Ask(RegisterWorkerRequest request) {
    uint64_t nNumber = 0;
    {
        std::lock_guard lock(m_pShared->m_Mutex);
        nNumber = request.m_nNumber = ++m_pShared->m_nLast;
        // With find 3 and history 4 waiting, a new find 5 removes 3 and goes to the back: 4, then
        // 5. A find already taken from the queue is not touched and is still answered, so the
        // caller tells answers apart by number.
        if (request.m_Kind == RegisterWorkerRequest::Kind::kFind ||
            request.m_Kind == RegisterWorkerRequest::Kind::kHistory) {
            std::erase_if(m_pShared->m_Queue, [&](const RegisterWorkerRequest& waiting) {
                return waiting.m_Kind == request.m_Kind;
            });
        }
        m_pShared->m_Queue.push_back(std::move(request));
    }
    m_pShared->m_Wake.notify_one();
    return nNumber;
}

uint64_t CRegisterWorker::Find(const std::string& setting, const std::string& root,
                               const RegisterFilter& filter) {
    RegisterWorkerRequest request{RegisterWorkerRequest::Kind::kFind, setting, root, std::string()};
    request.m_Filter = filter;
    return Ask(std::move(request));
}

uint64_t CRegisterWorker::History(const std::string& setting, const std::string& root,
                                  const std::string& relative) {
    return Ask(
        RegisterWorkerRequest{RegisterWorkerRequest::Kind::kHistory, setting, root, relative});
}

uint64_t CRegisterWorker::Run(const std::string& setting, const std::string& root, Call call) {
    RegisterWorkerRequest request{RegisterWorkerRequest::Kind::kCall, setting, root, std::string()};
    request.m_Call = std::move(call);
    return Ask(std::move(request));
}

void CRegisterWorker::Index(const std::string& setting, const std::string& root,
                            const std::string& relative) {
    Ask(RegisterWorkerRequest{RegisterWorkerRequest::Kind::kIndex, setting, root, relative});
}

void CRegisterWorker::Dispose(std::vector<RegisterProtocol> rows) {
    // No setting or root is needed: Serve returns for this kind before it asks for a register.
    RegisterWorkerRequest request;
    request.m_Kind = RegisterWorkerRequest::Kind::kDispose;
    request.m_Rows = std::move(rows);
    Ask(std::move(request));
}

void CRegisterWorker::Drop(const std::string& setting, const std::string& root,
                           const std::string& relative) {
    Ask(RegisterWorkerRequest{RegisterWorkerRequest::Kind::kDrop, setting, root, relative});
}

}  // namespace lumbra
