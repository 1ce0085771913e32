/*
 * Turns what a run leaves behind, its JSON record and its frame trace, into values that tests can
 * compare, and starts the simulator that writes the opposite trace. Frames brings both traces to
 * one form seen from the program; the lists then go straight to FirstDifference, or through
 * Streams where blocks may have been cut differently. MalformedTraceLines reads the raw text
 * instead, because Frames skips lines it does not know. OutOfRange and ProtocolOf both work from
 * the facts ReadRunRecord takes out of a parsed record. The checks that return a string return an
 * empty one on success, so a failing test prints the reason.
 */
#include "tests/record/record_check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "catalogue/additional_input.h"
#include "catalogue/elem_group.h"
#include "documents/report_generator.h"
#include "platform/text.h"
#include "record/run_record_reader.h"
#include "tests/support/child_process.h"

namespace lumbra::test {
namespace {

// The frames of a trace as the program saw them; outWord is the trace's word
// for a frame the program sent.
std::vector<std::string> Frames(const std::string& path, const std::string& outWord) {
    std::vector<std::string> frames;
    for (const std::string& line : FileLines(path)) {
        std::istringstream words(line);
        std::string time, device, what;
        words >> time >> device >> what;
        // NOTE lines and lines too short to have a third word drop out here.
        if (what != "TX" && what != "RX") {
            continue;
        }
        // The time is left out, so traces written by two clocks can be equal. With outWord "TX",
        // "12.000001 HM21 TX FF 03" becomes "HM21 out FF 03"; with "RX" the same line becomes
        // "HM21 in FF 03".
        std::string frame = device + (what == outWord ? " out" : " in");
        std::string hex;
        // A "|" standing alone ends the bytes; what follows it is not part of the frame.
        while (words >> hex && hex != "|") {
            frame += " " + hex;
        }
        frames.push_back(frame);
    }
    return frames;
}

// A line of the trace's shape: "<seconds>.<6 digits> HM21|RG40", then "TX"
// or "RX" and one or more bytes as " XX" (upper-case hex), or "NOTE" and
// printable ASCII text.
bool IsTraceLine(const std::string& line) {
    // The cursor both lambdas move. A word that does not match leaves it in place, which is what
    // lets the alternatives below be tried one after another.
    size_t at = 0;
    auto digits = [&](size_t nMin, size_t nMax) {
        size_t n = 0;
        while (at < line.size() && n < nMax && line[at] >= '0' && line[at] <= '9') {
            ++at;
            ++n;
        }
        // A digit left over after nMax fails the match, so a fraction of seven digits is refused
        // as well as one of five.
        return n >= nMin && (at >= line.size() || line[at] < '0' || line[at] > '9');
    };
    auto word = [&](const char* pText) {
        const size_t n = std::strlen(pText);
        if (line.compare(at, n, pText) != 0) {
            return false;
        }
        at += n;
        return true;
    };
    if (!digits(1, SIZE_MAX) || !word(".") || !digits(6, 6) || !word(" ") ||
        (!word("HM21 ") && !word("RG40 "))) {
        return false;
    }
    if (word("NOTE ")) {
        // The note needs at least one character. Bytes outside ASCII fail the range whether char
        // is signed or not.
        return at < line.size() && std::all_of(line.begin() + long(at), line.end(),
                                               [](char c) { return c >= ' ' && c <= '~'; });
    }
    if (!word("TX") && !word("RX")) {
        return false;
    }
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    size_t nBytes = 0;
    for (; at < line.size(); at += 3, ++nBytes) {
        // Each byte takes exactly three characters. In " FF 0" the second round has only two left
        // and fails, so a line cut inside a byte is caught.
        if (at + 3 > line.size() || line[at] != ' ' || !hex(line[at + 1]) || !hex(line[at + 2])) {
            return false;
        }
    }
    return nBytes > 0;
}

}  // namespace

std::vector<std::string> FileLines(const std::string& path) {
    // A file that cannot be opened gives an empty list, the same as an empty file. A last line
    // without its line end is still returned.
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

std::unique_ptr<CSimProcess> StartTracedSim(const std::string& folder, const std::string& scenario,
                                            const std::string& tracePath) {
    // The address the runs are made with, whatever the simulator's default.
    std::vector<std::string> args = {"--address", "1", "--trace", tracePath};
    if (!scenario.empty()) {
        // The temporary stream closes at the end of this statement, so the scenario is on disk
        // before the simulator starts.
        std::ofstream(folder + "/scenario.json") << scenario;
        args.push_back("--scenario");
        args.push_back(folder + "/scenario.json");
    }
    return std::make_unique<CSimProcess>(args);
}

std::string SchemaViolations(const std::vector<std::string>& recordPaths) {
    // The system's interpreter, which python3-jsonschema installs into; -I
    // keeps a user's own packages out of the check.
    std::vector<std::string> args = {"-I", LUMBRA_RECORD_VALIDATOR, LUMBRA_RECORD_SCHEMA};
    args.insert(args.end(), recordPaths.begin(), recordPaths.end());
    ProcessResult r = RunProcess("/usr/bin/python3", args);
    // The exit code alone decides. A validator that breaks down itself also ends in the text below
    // and is not taken for a pass.
    if (r.m_nExitCode == 0) {
        return {};
    }
    return "validator exit " + std::to_string(r.m_nExitCode) + ":\n" + r.m_Out + r.m_Err;
}

Json ReadRecord(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // With exceptions off, bad JSON or a missing file gives a discarded value. Callers must ask
    // is_discarded(); is_null() is false for it.
    return Json::parse(in, nullptr, false);
}

std::vector<std::string> ProgramFrames(const std::string& tracePath) {
    return Frames(tracePath, "TX");
}

std::vector<std::string> SimulatorFrames(const std::string& tracePath) {
    return Frames(tracePath, "RX");
}

std::vector<std::string> Streams(const std::vector<std::string>& frames) {
    std::vector<std::string> out;
    std::map<std::string, std::string> answers;
    for (const std::string& frame : frames) {
        const std::size_t space = frame.find(' ');
        const std::string device = frame.substr(0, space);
        if (frame.compare(space + 1, 3, "in ") == 0) {
            // The substring keeps the space before the first byte, so blocks join without a
            // separator: "RG40 in 59" and "RG40 in 0D 0A" add up to " 59 0D 0A".
            answers[device] += frame.substr(space + 3);
        } else {
            out.push_back(frame);
        }
    }
    // Answers come after all the requests, in the map's order of device names, so both sides list
    // them alike. Where an answer stood between the requests is lost.
    for (const auto& [device, bytes] : answers) {
        out.push_back(device + " in" + bytes);
    }
    return out;
}

std::string StreamsStartWith(const std::vector<std::string>& simulator,
                             const std::vector<std::string>& program) {
    // Per device: its requests in order, and its answers' bytes.
    struct Device {
        std::vector<std::string> m_Requests;
        std::string m_Answers;
    };
    auto split = [](const std::vector<std::string>& frames) {
        std::map<std::string, Device> devices;
        for (const std::string& frame : Streams(frames)) {
            const std::size_t space = frame.find(' ');
            Device& device = devices[frame.substr(0, space)];
            if (frame.compare(space + 1, 3, "in ") == 0) {
                // Plain assignment is enough, since Streams gives at most one "in" entry for a
                // device.
                device.m_Answers = frame.substr(space + 3);
            } else {
                device.m_Requests.push_back(frame);
            }
        }
        return devices;
    };
    std::map<std::string, Device> whole = split(simulator);
    for (const auto& [name, part] : split(program)) {
        // A device the simulator never traced gets an empty entry here, so whatever the program
        // has for it is reported. Devices found only in the simulator's trace are not looked at.
        const Device& all = whole[name];
        // The sizes must be compared first: std::equal takes its length from the program's list
        // and would run past a shorter one.
        if (part.m_Requests.size() > all.m_Requests.size() ||
            !std::equal(part.m_Requests.begin(), part.m_Requests.end(), all.m_Requests.begin())) {
            // The frame number in this text counts the device's own requests, not the lines of the
            // trace.
            return name + " requests: " + FirstDifference(part.m_Requests, all.m_Requests);
        }
        if (all.m_Answers.compare(0, part.m_Answers.size(), part.m_Answers) != 0) {
            // Three characters make one byte: " 59 0D 0A" is 9 long and counts as 3.
            return name + " answers: the program's " + std::to_string(part.m_Answers.size() / 3) +
                   " bytes are not the first of the simulator's " +
                   std::to_string(all.m_Answers.size() / 3);
        }
    }
    return {};
}

std::string FirstDifference(const std::vector<std::string>& program,
                            const std::vector<std::string>& simulator) {
    if (program == simulator) {
        return {};
    }
    size_t i = 0;
    // When one list is the start of the other, i stops at the shorter one's end: {A, B} against
    // {A} gives "frame 1 of 2 / 1" with "(none)" for the simulator.
    while (i < program.size() && i < simulator.size() && program[i] == simulator[i]) {
        ++i;
    }
    auto at = [i](const std::vector<std::string>& frames) {
        return i < frames.size() ? frames[i] : std::string("(none)");
    };
    return "frame " + std::to_string(i) + " of " + std::to_string(program.size()) + " / " +
           std::to_string(simulator.size()) + ":\n program:   " + at(program) +
           "\n simulator: " + at(simulator);
}

std::vector<std::string> MalformedTraceLines(const std::string& tracePath) {
    std::ifstream in(tracePath, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> bad;
    // getline does not tell whether the last line was ended, so this is checked on the whole text.
    // The marker comes ahead of the bad lines; an empty or missing file yields neither.
    if (!all.empty() && all.back() != '\n') {
        bad.push_back("(no line end at the end)");
    }
    std::istringstream lines(all);
    std::string line;
    while (std::getline(lines, line)) {
        if (!IsTraceLine(line)) {
            bad.push_back(line);
        }
    }
    return bad;
}

std::set<std::string> OutOfRange(const Json& record, int nOperation) {
    std::set<std::string> names;
    RunRecordFacts facts;
    ReadRunRecord(record, facts);
    for (const RecordedOperationFacts& operation : facts.m_Operations) {
        // An operation absent from the record gives an empty set, just as one with no element out
        // of range does.
        if (operation.m_nNumber != nOperation) {
            continue;
        }
        for (const RecordedElementFacts& element : operation.m_Elements) {
            if (element.m_Verdict == "outOfRange") {
                names.insert(element.m_Name);
            }
        }
    }
    return names;
}

std::string ProtocolOf(const Json& record) {
    RunRecordFacts facts;
    ReadRunRecord(record, facts);
    CElemGroup groups[kReportGroupCount];
    for (const RecordedOperationFacts& operation : facts.m_Operations) {
        // Operations are numbered from 1, groups from 0: operation 2 fills groups[1]. Groups of
        // operations not recorded keep their initial state.
        const int index = operation.m_nNumber - 1;
        const int variant = BoundVariant(index);
        for (const RecordedElementFacts& e : operation.m_Elements) {
            if (e.m_nSlot >= int(CElemGroup::kSize)) {
                continue;
            }
            CElement& element = groups[index].m_Element[e.m_nSlot];
            // The record is UTF-8 and the protocol CP1251, so each text is converted. Values and
            // bounds keep their recorded wording and are not formatted anew from the numbers.
            element.m_Name = Utf8ToCp1251(e.m_Name);
            element.m_Unit = Utf8ToCp1251(e.m_Unit);
            element.m_StrValue = Utf8ToCp1251(e.m_ValueText);
            element.m_Value = e.m_RawValue.value_or(0.0);
            element.m_Status = Utf8ToCp1251(e.m_Status);
            element.m_StrMin[variant] = Utf8ToCp1251(e.m_LowerText);
            element.m_StrMax[variant] = Utf8ToCp1251(e.m_UpperText);
            element.m_Min[variant] = e.m_Lower.value_or(0.0);
            element.m_Max[variant] = e.m_Upper.value_or(0.0);
            // "outOfRange" gives check 1 and tolerance 0, "inRange" gives 1 and 1; with any other
            // verdict both are 0.
            element.m_Check = e.m_Verdict == "inRange" || e.m_Verdict == "outOfRange" ? 1 : 0;
            element.m_InTolerance = e.m_Verdict == "inRange" ? 1 : 0;
        }
    }
    CReportContext context;
    context.m_PriborNo = Utf8ToCp1251(facts.m_SerialNumber);
    context.m_Family = Utf8ToCp1251(facts.m_Surname);
    // The settings are hex text, two digits a byte: in "030A11" byte 2 starts at position 4 and
    // reads 17. Text too short to hold the byte throws.
    context.m_AddInputSetting = static_cast<uint8_t>(
        std::stoul(facts.m_Settings.substr(2 * kAdditionalInputByte, 2), nullptr, 16));
    // The protocol is dated when it is made, at the end of the run.
    const std::string& end = facts.m_End;
    // The end time starts as YYYY-MM-DD, while the date is filled day first, hence the positions
    // 8, 5 and 0.
    context.m_Date = {std::stoi(end.substr(8, 2)), std::stoi(end.substr(5, 2)),
                      std::stoi(end.substr(0, 4))};
    const int mode = facts.m_ReportMode == "otk" ? kReportModeOtk : kReportModePoverka;
    // A record without a model throws here, so this suits only runs that got as far as a protocol.
    return BuildReport(mode, groups, facts.m_nModel.value(), facts.m_Result == "passed" ? 1 : 0,
                       context);
}

}  // namespace lumbra::test
