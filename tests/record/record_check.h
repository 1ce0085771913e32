#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "tests/sim/sim_process.h"

// What the record tests check of a run's files: the record against the
// schema (by an independent validator), the trace against the simulator's,
// and the protocol rebuilt from the record.

namespace lumbra::test {

using Json = nlohmann::json;

// The lines of a text file.
std::vector<std::string> FileLines(const std::string& path);

// lumbra-sim with the scenario (JSON text, written into folder; empty: a
// healthy model-3 calculator) at address 1, tracing to tracePath.
std::unique_ptr<CSimProcess> StartTracedSim(const std::string& folder, const std::string& scenario,
                                            const std::string& tracePath);

// Runs the schema's validator on the record files: empty when every one
// validates, otherwise what the validator said.
std::string SchemaViolations(const std::vector<std::string>& recordPaths);

// The record file parsed; a null value when it is not JSON.
Json ReadRecord(const std::string& path);

// One frame of a trace, seen from the program: "HM21 out FF FF ...", "RG40
// in 59 0D 0A". The program's own trace says TX for out and RX for in; the
// simulator's, seen from the device, the other way round.
std::vector<std::string> ProgramFrames(const std::string& tracePath);
std::vector<std::string> SimulatorFrames(const std::string& tracePath);
// A device's frames as a stream: its requests one by one ("HM21 out ..."),
// then its answers' bytes end to end ("HM21 in ..."), however the answers
// were cut into blocks.
std::vector<std::string> Streams(const std::vector<std::string>& frames);
// Empty when the streams of the program's frames (as Streams gives them) are
// the start of the simulator's: each device's requests a first part of its
// requests there, its answers' bytes a first part of its bytes there; else
// the first device and direction where they part.
std::string StreamsStartWith(const std::vector<std::string>& simulator,
                             const std::vector<std::string>& program);
// Empty when the two lists of frames are equal; else where they part, with
// the frame of each side there and the frames counted.
std::string FirstDifference(const std::vector<std::string>& program,
                            const std::vector<std::string>& simulator);

// The lines of a trace that are not whole lines of the trace's shape.
std::vector<std::string> MalformedTraceLines(const std::string& tracePath);

// The names of the elements the record holds out of range at an operation.
std::set<std::string> OutOfRange(const Json& record, int nOperation);

// The protocol the record describes, built again from it alone: the bytes
// the run's protocol file must hold.
std::string ProtocolOf(const Json& record);

}  // namespace lumbra::test
