#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "catalogue/elem_group.h"
#include "documents/report_context.h"
#include "platform/local_time.h"
#include "platform/message_sink.h"
#include "procedure/run_observer.h"

// The run record: what one run did, as the recorder gathers it, and its JSON
// text (UTF-8; the schema is resources/run_record.schema.json). The gathered
// texts are Windows-1251 as the domain keeps them; they become UTF-8 only in
// the JSON text.

namespace lumbra {

inline constexpr int kRunRecordSchemaVersion = 1;

// What went over one device's line and what the exchange made of it.
struct LinkCounts {
    uint32_t m_nFrames = 0;  // frames written
    uint32_t m_nBlocks = 0;  // blocks read
    uint32_t m_nRepeats = 0;
    uint32_t m_nLostAnswers = 0;      // no answer within the answer time
    uint32_t m_nBadBlocks = 0;        // too short or a wrong checksum
    uint32_t m_nNegativeAnswers = 0;  // the stand's "N"
    uint32_t m_nForeignAnswers = 0;   // another address or function, dropped
};

struct RecordedOperation {
    int m_nNumber = 0;  // 1..4
    bool m_bStand = false;
    StandSignals m_Stand;
    bool m_bChecked = false;
    CElemGroup m_Group;  // with the marks of the check
    int m_nVerdict = 0;
};

struct RunRecordData {
    std::string m_StartTime;  // LocalTimeText
    std::string m_EndTime;
    RunStart m_Start;
    bool m_bModel = false;
    int m_nModel = 0;
    std::vector<uint8_t> m_Settings;  // empty unless all were read
    std::vector<RecordedOperation> m_Operations;
    // The protocol, when the run came to write it.
    bool m_bReported = false;
    int m_nReportMode = 0;
    CReportContext m_Report;
    bool m_bReportWritten = false;
    RunResult m_Result = RunResult::kFailed;
    std::vector<Message> m_Messages;
    LinkCounts m_Link[2];     // by device kind: HM21, RG40
    std::string m_TracePath;  // empty: no whole trace
    // The SHA-256 of the protocol the run wrote and of its whole trace (empty
    // for none), which pair them with the record: a file beside a protocol
    // that another run left is told by its hash.
    std::string m_ProtocolSha256;
    std::string m_TraceSha256;
};

// The record as JSON text.
std::string RunRecordJson(const RunRecordData& data);

}  // namespace lumbra
