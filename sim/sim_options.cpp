/*
 * Turns the arguments into a SimOptions and then into the scenario to simulate. ParseSimOptions
 * gives a table of options and message texts to ReadCommandLine, and its callback stores the
 * values. LoadSimScenario works from the filled options, so it comes after a successful parse: it
 * loads the scenario file, if one is named, and lays the model and address over it. In between, -1
 * marks a number that was not given, since 0 is a valid model and address.
 */
#include "sim/sim_options.h"

#include <charconv>

#include "platform/command_line.h"

namespace lumbra {
namespace {

// Reads a whole decimal number from 0 to 255. std::from_chars skips no blanks and takes no plus
// sign, so " 4" and "+4" fail, as does an empty text. On failure out keeps its old value, which
// leaves the -1 for "not given" in SimOptions.
int ParseByte(const std::string& text, int& out) {
    int v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Each test catches its own kind of input: ec a text without digits or a number too big for
    // int, the end pointer trailing characters ("12x" stops at the x), and the range a readable
    // number such as 256 or -1.
    if (ec != std::errc() || end != text.data() + text.size() || v < 0 || v > 255) {
        return 0;
    }
    out = v;
    return 1;
}

}  // namespace

namespace {

// These ids link the three places an option lives in: its row in kSimOptions, the nId the callback
// gets, and the case that stores it. A new option needs all three.
enum SimOption { kHelp, kVersion, kPace, kScenario, kLinkDir, kTrace, kModel, kAddress };

// The last number in a row is 1 where the option takes a value and 0 where it is a plain switch.
// It has to agree with the callback, whose named cases read values[0] just for the rows with a 1.
constexpr CommandOption kSimOptions[] = {
    {kHelp, "--help", "-h", 0},           {kVersion, "--version", nullptr, 0},
    {kPace, "--pace", nullptr, 0},        {kScenario, "--scenario", nullptr, 1},
    {kLinkDir, "--link-dir", nullptr, 1}, {kTrace, "--trace", nullptr, 1},
    {kModel, "--model", nullptr, 1},      {kAddress, "--address", nullptr, 1},
};

// Filled by position, so the order counts: unknown argument, missing value, unwanted value.
constexpr CommandLineWords kSimWords = {"unknown argument \"{}\" (see --help)", "{} needs a value",
                                        "{} takes no value"};

}  // namespace

// The callback writes straight into options and nothing here undoes that, so after a failure
// options may already hold values from other arguments.
int ParseSimOptions(const std::vector<std::string>& args, SimOptions& options,
                    std::string& errorText) {
    return ReadCommandLine(
               args, 0, kSimOptions, kSimWords,
               [&options](int nId, const std::vector<std::string>& values, std::string& error) {
                   switch (nId) {
                       case kHelp:
                           options.m_bHelp = true;
                           return true;
                       case kVersion:
                           options.m_bVersion = true;
                           return true;
                       case kPace:
                           options.m_Serve.m_bPace = true;
                           return true;
                       case kScenario:
                           options.m_ScenarioPath = values[0];
                           return true;
                       // CSimServer::Start reads this and the trace path, and takes an empty one
                       // as not wanted.
                       case kLinkDir:
                           options.m_Serve.m_LinkDir = values[0];
                           return true;
                       case kTrace:
                           options.m_Serve.m_TracePath = values[0];
                           return true;
                       // Both numbers share one check, and nId picks the field and the name in the
                       // message: --address 256 fails with --address needs a number 0..255, not
                       // "256".
                       case kModel:
                       case kAddress:
                           if (!ParseByte(values[0],
                                          nId == kModel ? options.m_nModel : options.m_nAddress)) {
                               error = std::string(nId == kModel ? "--model" : "--address") +
                                       " needs a number 0..255, not \"" + values[0] + "\"";
                               return false;
                           }
                           return true;
                       default:
                           error = "unknown argument \"" + values[0] + "\" (see --help)";
                           return false;
                   }
               },
               errorText)
               ? 1
               : 0;
}

// Without a file the scenario keeps what the caller put in it, such as the defaults of a fresh
// CScenario. A failed load returns before the overrides, and as CScenario::Parse changes its
// object only on success, the scenario is then as it was.
int LoadSimScenario(const SimOptions& options, CScenario& scenario, std::string& errorText) {
    if (!options.m_ScenarioPath.empty() && !scenario.Load(options.m_ScenarioPath, errorText)) {
        return 0;
    }
    // Setting the model after the load also moves what is derived from it: a file without
    // additionalInput and active, run with --model 4, gets setting 1 and the active slots of model
    // 4, because CScenario works these out when asked. Values the file does give stay.
    if (options.m_nModel >= 0) {
        scenario.m_nModel = options.m_nModel;
    }
    if (options.m_nAddress >= 0) {
        scenario.m_nAddress = options.m_nAddress;
    }
    return 1;
}

const char* SimHelpText() {
    // The text begins right behind the opening bracket so that no blank line comes first. Its
    // ranges and defaults are written out by hand: a change in ReadFaults, Parse or ActiveSlots,
    // such as another default for pauseMs, has to be repeated here.
    return R"(Usage: lumbra-sim [--scenario FILE] [--model N] [--address A] [--link-dir DIR]
                  [--pace] [--trace FILE]

Simulates the HM21 heat calculator and the RG40 calibration stand on two
pseudo-terminals and serves both until SIGINT, SIGTERM or SIGHUP (exit
status 0).

  --scenario FILE  JSON scenario (below); without it a healthy model-3
                   calculator at address 0 (the program's default address)
  --model N        calculator model 0..255, over the scenario's
  --address A      calculator network address 0..255, over the scenario's
  --link-dir DIR   also make the symbolic links DIR/HM21 and DIR/RG40 to the
                   two lines (replaced if present, removed at exit)
  --pace           answers take the time the bytes need on a real line,
                   11 bits a byte (HM21 9600 bit/s, RG40 2400 bit/s)
  --trace FILE     write every frame in and out to FILE
  --help           this text
  --version        the version and the source revision of this build
An option's value follows it as the next argument or after '='
(--model 4 or --model=4).

Output: once both lines are ready, exactly two lines on standard output,
  HM21 <device path>
  RG40 <device path>
then nothing more. Errors go to standard error, with exit status 2 for a bad
command line or scenario and 1 when the lines cannot be opened. The lines
stay usable while the program closes and reopens them.

Trace: one line per event,
  <seconds since start> <HM21|RG40> <RX|TX|DROP|PAUSE|NOTE> [hex bytes] [| text]
RX is a whole request taken in, TX bytes written (a split answer is two TX
lines around a PAUSE line), DROP bytes thrown away with the reason, NOTE why a
request went unanswered or was answered otherwise.

HM21: checks lead-in FF FF, address and CRC (no answer otherwise), keeps the
selected data type, written group, settings block, archive date and
verification mode. Model answer: 16 data bytes, the model in answer byte 18.
Settings: 8 blocks of 128 bytes, byte i = (7 i + 3) mod 256 except byte 193,
the additional-input setting. Writes are acknowledged as A 10 00 CRC;
exceptions are A (function|80) code CRC: 2 bad register, data type or block,
3 no archive entry for the date written, 6 bad command. Archive values (types
0..3, 5) need a date written that matches the day and hour of a verification
start (3FF2 mode 2); type 4 gives current values. Element descriptors carry
0x0001 in their upper code bytes. A data read after the format probe (group of
the one descriptor 80 00 00 00 00 00) answers 64 bytes with the properties
format in answer byte 64. Properties (type 6): 7 unit records (code page 866:
"°C", "м3/ч", " м3", "т", "кг/см2", "Гкал", "ч") then 8 digit records
(2, 2, 2, 2, 3, 2, 2, 3), each followed by the status C0 00; 87 data bytes in
the fixed format.
Values: in the middle of each allowed range, at the test point the stand was
told: resistance measure 5 gives the second archive point (else the first),
current measure 7 on a pressure's current output the second pressure point;
an archive entry keeps the point of its verification start. Status bytes:
C0 00 ok, 04 00 absent (also for elements not active), 00 FF no value,
40 FF fault flag.

RG40: "W" register value CR LF, "C" 01 CR LF, "P" 01 CR LF; answers "Y" CR LF
when taken, "N" CR LF when refused (register not 60..68/6A..6D, measure index
above 7, argument not 01). Other bytes are dropped.

Scenario (JSON; every key optional; unknown keys are errors):
  {
    "model": 3,              calculator model (answer byte 18)
    "address": 0,            network address
    "additionalInput": 2,    settings byte 193; default 1 on model 4, else 2
    "propFormat": 0,         0 fixed properties format, 1 or more variable
    "active": ["t1.1", ...], active elements (UTF-8 names); default by model,
                             with the fault flags НС.1, НС.2 (and НСв2.1,
                             НСв2.2 on models 3, 4), DI when the setting is 2,
                             P3 when it is 1 on model 4
    "elements": {            per-element overrides
      "t1.1": {"value": 70.0},           both test points
      "M1.1": {"value": [62.0, 61.0]},   point 1, point 2
      "V1.1": {"status": "absent"},      also "ok", "noValue", "fault"
      "Qо.1": {"status": "fault", "code": 3}   second status byte
    },
    "unhandledType": 44,     add a descriptor of this type to the group answer
    "faults": [              each: which requests, and what goes wrong
      {"device": "HM21", "request": "readData", "nth": 2, "count": 1,
       "action": "noAnswer"}
    ]
  }
Fault keys: "device" HM21 (default) or RG40; "request" the kind (default
"any"): HM21 model, settingsBlock, settingsRead, poverka, selectType,
writeGroup, readGroup, writeDate, readData (every data read), and within
readData: readProbe (after the format probe group), readProps (type 6
selected), readValues (any other type); RG40 W, C, P; "nth" the first
affected request of that kind, counted from 1 (default 1); "count" how many
from there, or "all" (default 1); "action":
  noAnswer   the request is lost: no answer, no effect
  badCrc     (HM21) the answer with a corrupted CRC
  exception  (HM21) exception answer with "code" (default 6), no effect
  negative   (RG40) "N" CR LF, no effect
  split      the answer in two writes, "splitAt" bytes first (default half),
             then a pause of "pauseMs" (default 100)
  delay      the answer after "pauseMs"
  vanish     the simulator dies at the request, unanswered, as if killed
             (SIGKILL): both lines hang up, the links stay behind
)";
}

}  // namespace lumbra
