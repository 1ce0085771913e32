#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "catalogue/elem_group.h"
#include "comm/line_observer.h"
#include "documents/report_context.h"

// What the engine tells an observer of a run (the run recorder) at the steps
// of the run, besides what the port and the exchange tell it of the lines
// (ILineObserver). The engine works the same with or without one. Every call
// below comes on the verification worker thread, in the order of the run;
// the texts are Windows-1251, the paths file-system paths.

namespace lumbra {

struct RunStart {
    std::string m_ReportPath;  // where the protocol of the run goes
    int m_nReportMode = 0;     // at the start; the protocol takes the one at the end
    int m_nNetAddress = 0;     // the address byte sent
    std::string m_DevicePathHM21;
    std::string m_DevicePathRG40;
    // The pane's texts at the start; the protocol takes them again at the end.
    std::string m_PriborNo;
    std::string m_Family;
};

// The stand's signals of one operation, as the stand took them.
struct StandSignals {
    int m_nOperation = 0;  // 1..4
    // Archive operations 1 and 2: the resistance measure and the pulse train.
    int32_t m_MeraR = 0;
    int32_t m_MeraNNumber = 0;
    int32_t m_MeraNImpulses = 0;
    int32_t m_MeraNPeriod = 0;
    int32_t m_MeraNDuration = 0;
    // Current operations 3 and 4: the current measure on the four outputs.
    bool m_bCurrents = false;
    int32_t m_MeraI = 0;
};

enum class RunResult {
    kPassed,          // every checked value in tolerance, protocol written
    kOutOfTolerance,  // carried out with a value out of tolerance, protocol written
    kFailed,          // abandoned after a failure; no protocol
    kStopped,         // stopped by the operator; no protocol
};

class IRunObserver : public ILineObserver {
  public:
    virtual void OnRunStart(const RunStart& start) = 0;
    // The model answer of operation 1.
    virtual void OnModel(int nModel) = 0;
    // The calculator's settings, once all of them were read.
    virtual void OnSettings(std::span<const uint8_t> settings) = 0;
    virtual void OnStandSignals(const StandSignals& stand) = 0;
    // An operation's reading (nOperation 1..4) with the marks of its check,
    // and the check's verdict.
    virtual void OnOperationChecked(int nOperation, const CElemGroup& group, int nVerdict) = 0;
    // The protocol of the run was written (bWritten) or could not be, with
    // what it was made of.
    virtual void OnReport(int nReportMode, const CReportContext& context, bool bWritten) = 0;
    // The run has ended; the protocol (if any) is written but not yet shown.
    virtual void OnRunEnd(RunResult result) = 0;
};

}  // namespace lumbra
