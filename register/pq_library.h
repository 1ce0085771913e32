#pragma once

#include <libpq-fe.h>

#include <string>

// The PostgreSQL client library, loaded when a register on a server is first
// opened (dlopen of libpq.so.5) rather than at every start of a program: the
// library and what it brings (Kerberos, LDAP, TLS) are a large part of a
// start, and most benches keep their register in the SQLite file. Only the
// header's types are used at build time.
//
// The table holds the functions the register calls, under their own names,
// so that a call reads Pq().PQexec(...).

namespace lumbra {

inline constexpr const char* kPqLibraryName = "libpq.so.5";

struct PqLibrary {
    decltype(&::PQclear) PQclear;
    decltype(&::PQconnectdb) PQconnectdb;
    decltype(&::PQconninfoFree) PQconninfoFree;
    decltype(&::PQconninfoParse) PQconninfoParse;
    decltype(&::PQerrorMessage) PQerrorMessage;
    decltype(&::PQexec) PQexec;
    decltype(&::PQexecParams) PQexecParams;
    decltype(&::PQexecPrepared) PQexecPrepared;
    decltype(&::PQfinish) PQfinish;
    decltype(&::PQfreemem) PQfreemem;
    decltype(&::PQgetResult) PQgetResult;
    decltype(&::PQgetisnull) PQgetisnull;
    decltype(&::PQgetlength) PQgetlength;
    decltype(&::PQgetvalue) PQgetvalue;
    decltype(&::PQnfields) PQnfields;
    decltype(&::PQntuples) PQntuples;
    decltype(&::PQprepare) PQprepare;
    decltype(&::PQputCopyData) PQputCopyData;
    decltype(&::PQputCopyEnd) PQputCopyEnd;
    decltype(&::PQresultStatus) PQresultStatus;
    decltype(&::PQsetNoticeProcessor) PQsetNoticeProcessor;
    decltype(&::PQstatus) PQstatus;
};

// Loads the library once (on the first call, from any thread) and returns its
// table; nullptr when it cannot be loaded, or lacks a function, with error
// naming the library and the loader's reason. Later calls give the same
// answer.
const PqLibrary* LoadPq(std::string& error);

// The loaded table; only after LoadPq has succeeded (every connection is made
// after it).
const PqLibrary& Pq();

}  // namespace lumbra
