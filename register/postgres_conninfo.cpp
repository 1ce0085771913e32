#include "register/postgres_conninfo.h"

#include <libpq-fe.h>

#include "register/pq_library.h"

namespace lumbra {

namespace {

constexpr const char* kTimeoutKeyword = "connect_timeout";

bool IsUri(const std::string& connection) {
    return connection.starts_with("postgresql://") || connection.starts_with("postgres://");
}

}  // namespace

std::optional<std::map<std::string, std::string>> ConnectionOptions(const std::string& connection) {
    std::string loadError;
    if (LoadPq(loadError) == nullptr) {
        return std::nullopt;
    }
    char* pError = nullptr;
    PQconninfoOption* pOptions = Pq().PQconninfoParse(connection.c_str(), &pError);
    if (pOptions == nullptr) {
        Pq().PQfreemem(pError);
        return std::nullopt;
    }
    std::map<std::string, std::string> options;
    for (PQconninfoOption* p = pOptions; p->keyword != nullptr; ++p) {
        if (p->val != nullptr) {
            options.emplace(p->keyword, p->val);
        }
    }
    Pq().PQconninfoFree(pOptions);
    return options;
}

std::string WithDefaultConnectTimeout(const std::string& connection) {
    auto options = ConnectionOptions(connection);
    if (!options || options->contains(kTimeoutKeyword)) {
        return connection;
    }
    const std::string pair =
        std::string(kTimeoutKeyword) + "=" + std::to_string(kPostgresConnectTimeoutSeconds);
    std::string separator = " ";
    if (IsUri(connection)) {
        const bool bOpen = connection.ends_with('?') || connection.ends_with('&');
        separator = bOpen ? "" : connection.find('?') == std::string::npos ? "?" : "&";
    }
    std::string result = connection + separator + pair;
    // A string whose last character escapes what follows it (a value ending
    // in a backslash) would swallow the pair: such a string is left as it is
    // rather than have one of its values changed.
    auto added = ConnectionOptions(result);
    if (!added) {
        return connection;
    }
    auto expected = *options;
    expected[kTimeoutKeyword] = std::to_string(kPostgresConnectTimeoutSeconds);
    return *added == expected ? result : connection;
}

}  // namespace lumbra
