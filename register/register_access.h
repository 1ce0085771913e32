#pragma once

#include <functional>
#include <memory>
#include <string>

#include "register/protocol_register.h"

// The register of a program: opened on the first need, for the archive root
// of the moment, and opened anew when the root setting has changed since or
// the server has dropped the connection. A failure to open is tried again on
// the next need.
//
// Threads. A CRegisterAccess, the CProtocolRegister it gives and that
// register's ISqlConnection are one thread's at a time: nothing in them
// locks, and one connection cannot carry two threads' statements. A second
// thread that needs the register takes a CRegisterAccess (and so a
// connection) of its own; the engines keep two connections' writes apart
// (below). The register that Get gives stays valid until the next Get on
// the same access, which may close it and open another.
//
// Blocking. Every call that reaches the database may wait, and none of them
// can be cancelled once it waits:
// - Get connects when it has no register open, or the setting or the root
//   changed, or the server dropped the session: PostgreSQL waits up to
//   kPostgresConnectTimeoutSeconds (postgres_conninfo.h) for each address
//   it tries, or the connection string's own connect_timeout; SQLite opens
//   a local file at once. It then migrates the schema, which waits for
//   another program's migration of the same register, and finishes the
//   corrections a kill cut off (taking each protocol's lock without waiting,
//   and the journal's lock, which another program holds only for one line).
//   Get may show messages (ShowMessage) of what it finished or restored.
// - A write (IndexFile, Drop, Rebuild, AddCorrection, a correction) waits
//   for another program writing the same register: on SQLite for up to a
//   minute for the file's write lock, then fails with "database is locked";
//   on PostgreSQL for as long as the other transaction holds the protocol's
//   row (the server sets no lock time-out unless its administrator does).
// - Find and Rebuild walk the archive's mode folders, stat-ing every file and
//   reading each new or changed one: their time grows with the archive and
//   with the file system under it (a network share).
// - A statement on PostgreSQL has no time-out of its own: a server that
//   stops answering part way holds the call until the system's TCP time-out.
// So a window never calls these on its event-loop thread: it hands the work
// to a thread of its own (one access per thread, as above) and shows the
// result when it is back, so that a slow or unreachable register never
// freezes the window.

namespace lumbra {

class CRegisterAccess {
  public:
    // setting: the text of the setting Register; archiveRoot: the archive
    // root of the moment (the setting ArchCatalog).
    CRegisterAccess(std::function<std::string()> setting, std::function<std::string()> archiveRoot)
        : m_Setting(std::move(setting)), m_ArchiveRoot(std::move(archiveRoot)) {}

    // The register, or null with the reason in error (no password in it).
    CProtocolRegister* Get(std::string& error);

  private:
    std::function<std::string()> m_Setting;
    std::function<std::string()> m_ArchiveRoot;
    std::string m_OpenSetting;
    std::string m_OpenRoot;
    std::unique_ptr<CProtocolRegister> m_pRegister;
};

}  // namespace lumbra
