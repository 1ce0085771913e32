/*
 * Binds libpq at run time: the shared library is opened once, its functions are looked up by name,
 * and their addresses are kept in a table for the rest of the process. LoadPq reports whether that
 * worked, and Pq hands out the same table without checking. Both go through Loaded, so whichever
 * is called first does the loading.
 */
#include "register/pq_library.h"

#include <dlfcn.h>

namespace lumbra {

namespace {

// The outcome of the one attempt. When m_bLoaded is false, m_Error holds the reason and the table
// may be empty or only partly filled.
struct LoadedPq {
    PqLibrary m_Table{};
    bool m_bLoaded = false;
    std::string m_Error;
};

// Resolves one function into its entry; false (with the reason) when missing.
template <typename Function>
bool Resolve(void* pHandle, const char* pName, Function& entry, std::string& error) {
    // The entry's own type, taken from libpq's header, gives the cast its target, so a pointer
    // cannot end up with another function's signature as long as name and entry match.
    entry = reinterpret_cast<Function>(dlsym(pHandle, pName));
    if (entry == nullptr) {
        const char* pReason = dlerror();
        error = std::string("the PostgreSQL client library ") + kPqLibraryName + " lacks " + pName +
                (pReason != nullptr ? std::string(": ") + pReason : std::string());
        return false;
    }
    return true;
}

LoadedPq Load() {
    LoadedPq loaded;
    // The library stays loaded for the process's life: connections may
    // outlive any one caller.
    void* pHandle = dlopen(kPqLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (pHandle == nullptr) {
        const char* pReason = dlerror();
        loaded.m_Error = std::string("the PostgreSQL client library ") + kPqLibraryName +
                         " cannot be loaded: " + (pReason != nullptr ? pReason : "unknown reason");
        return loaded;
    }
    PqLibrary& t = loaded.m_Table;
    std::string& e = loaded.m_Error;
// One name serves as both the symbol looked up and the field it fills, so the two cannot drift
// apart. A function added to PqLibrary needs its line in the chain below, or its entry stays null.
#define LUMBRA_PQ_RESOLVE(name) Resolve(pHandle, #name, t.name, e)
    // The chain stops at the first function missing, so the error names that one.
    loaded.m_bLoaded = LUMBRA_PQ_RESOLVE(PQclear) && LUMBRA_PQ_RESOLVE(PQconnectdb) &&
                       LUMBRA_PQ_RESOLVE(PQconninfoFree) && LUMBRA_PQ_RESOLVE(PQconninfoParse) &&
                       LUMBRA_PQ_RESOLVE(PQerrorMessage) && LUMBRA_PQ_RESOLVE(PQexec) &&
                       LUMBRA_PQ_RESOLVE(PQexecParams) && LUMBRA_PQ_RESOLVE(PQexecPrepared) &&
                       LUMBRA_PQ_RESOLVE(PQfinish) && LUMBRA_PQ_RESOLVE(PQfreemem) &&
                       LUMBRA_PQ_RESOLVE(PQgetResult) && LUMBRA_PQ_RESOLVE(PQgetisnull) &&
                       LUMBRA_PQ_RESOLVE(PQgetlength) && LUMBRA_PQ_RESOLVE(PQgetvalue) &&
                       LUMBRA_PQ_RESOLVE(PQnfields) && LUMBRA_PQ_RESOLVE(PQntuples) &&
                       LUMBRA_PQ_RESOLVE(PQprepare) && LUMBRA_PQ_RESOLVE(PQputCopyData) &&
                       LUMBRA_PQ_RESOLVE(PQputCopyEnd) && LUMBRA_PQ_RESOLVE(PQresultStatus) &&
                       LUMBRA_PQ_RESOLVE(PQsetNoticeProcessor) && LUMBRA_PQ_RESOLVE(PQstatus);
#undef LUMBRA_PQ_RESOLVE
    return loaded;
}

const LoadedPq& Loaded() {
    // A static local is initialised once even when several threads arrive together; the others
    // wait. A failure is kept like a success and not tried again.
    static const LoadedPq loaded = Load();
    return loaded;
}

}  // namespace

const PqLibrary* LoadPq(std::string& error) {
    const LoadedPq& loaded = Loaded();
    if (!loaded.m_bLoaded) {
        error = loaded.m_Error;
        return nullptr;
    }
    return &loaded.m_Table;
}

// After a failed load the entries may be null, and calling through one would crash.
const PqLibrary& Pq() {
    return Loaded().m_Table;
}

}  // namespace lumbra
