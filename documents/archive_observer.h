#pragma once

#include <string>

// What the archive and the editing commands tell the protocol register: a
// protocol filed, and each correction before and after its file is replaced.
// Both commands work as before without an observer. A correction holds the
// protocol's lock (CProtocolLock) over all three calls.

namespace lumbra {

enum class CorrectedField { kSerialNumber, kFamily };

// One correction of a stored protocol. Values are Windows-1251 as typed;
// the two texts are the whole file before and after.
struct Correction {
    std::string m_File;  // file-system path
    CorrectedField m_Field = CorrectedField::kSerialNumber;
    std::string m_OldValue;
    std::string m_NewValue;
    std::string m_OldText;
    std::string m_NewText;
};

class IArchiveObserver {
  public:
    virtual ~IArchiveObserver() = default;

    // The protocol at path has just been filed (and its companions beside it).
    virtual void ProtocolSaved(const std::string& path) = 0;

    // Called when the corrected text is ready and before the file is
    // replaced; keeps what the correction needs to have it on record (the
    // previous version). Returns 0, after its own message, when it could not:
    // the correction is then abandoned and the file stays as it was.
    virtual int BeforeCorrection(const Correction& correction) = 0;
    // The file now holds the corrected text: records the correction. Returns
    // 0, after its own message, when it could not record it and put the old
    // text back (a correction nobody could trace is not made), or could not
    // even do that.
    virtual int CorrectionWritten(const Correction& correction) = 0;
    // The file could not be replaced and stays as it was: undo what
    // BeforeCorrection kept.
    virtual void CorrectionAbandoned(const Correction& correction) = 0;
};

}  // namespace lumbra
