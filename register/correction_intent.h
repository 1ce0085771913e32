#pragma once

#include <functional>
#include <string>
#include <vector>

#include "register/protocol_register.h"

// A correction of a protocol of the archive is one transaction over four
// places: the kept version, the protocol, the journal line and the register.
// Before anything changes, its intent (the whole correction: file, values,
// hashes before and after, the kept version's name) is written and synced
// under "history/.pending/" of the archive root, and its writer holds the
// intent's lock until the correction is recorded. A program killed part way,
// or a server lost, leaves the intent behind, and the next program that
// opens the register finishes or undoes it (ResolveIntents), told by the
// protocol's hash:
//
//   - the protocol holds the corrected text: the correction was made, and
//     what it lacks of its journal line and its register entry is added;
//   - it holds the text before: the correction was not made, and the kept
//     version it may have left is removed again;
//   - neither (changed outside the program since, or removed): the intent is
//     dropped with a note, a kept version stays, and the journal records only
//     what it held already.
//
// Each step checks what is already there, so finishing twice records once.

namespace lumbra {

inline constexpr const char* kPendingFolder = "history/.pending";

// The intent of one correction while its writer goes on. Leave() (or the
// destructor) keeps the file for the next program to resolve; Remove()
// deletes it, the correction being recorded or undone in full.
class CCorrectionIntent {
  public:
    CCorrectionIntent() = default;
    ~CCorrectionIntent() { Leave(); }
    CCorrectionIntent(const CCorrectionIntent&) = delete;
    CCorrectionIntent& operator=(const CCorrectionIntent&) = delete;

    // Writes the intent of entry (m_Path and m_Kept relative to root), locked
    // and synced with its folder. 0 with the errno value in nError.
    int Write(const std::string& root, const CorrectionEntry& entry, int& nError);
    void Remove();
    void Leave();

  private:
    int m_hFd = -1;
    std::string m_Path;
};

// For the tests: called with the intent's path between its creation and its
// lock, where a resolver of another program may come.
void SetBeforeIntentLockHook(std::function<void(const std::string& path)> hook);

struct IntentsResolved {
    int m_nFinished = 0;  // made and now recorded in full
    int m_nUndone = 0;    // not made: what they had kept is removed
    int m_nBusy = 0;      // their writers are still at work
    // The intents that could not be resolved now or at all, each "path: why".
    std::vector<std::string> m_Notes;
};

// Resolves every intent under root that no live program holds. heldFile is
// the protocol the caller holds the lock of itself (for its own correction),
// whose intents are resolved without taking that lock again; empty for none.
// With a null register only the journal is completed, and the intents stay
// for a program that reaches the register.
void ResolveIntents(const std::string& root, CProtocolRegister* pRegister,
                    const std::string& heldFile, IntentsResolved& resolved);

// Removes the folders between the history folder and folder that are empty.
void RemoveEmptyHistoryFolders(const std::string& root, const std::string& folder);

}  // namespace lumbra
