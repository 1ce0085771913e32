/*
 * Turns JSON text into a CScenario and works out the values that depend on its model. Load reads a
 * file and passes the text to Parse, which fills a separate object through the helpers and takes
 * it over only when everything has passed. The helpers report bad input by throwing, and Parse
 * turns that into errorText. Element names are turned into slot numbers on the way in, so the rest
 * works with slots. Defaults that hang on the model are computed at each call, so a model changed
 * after parsing still counts.
 */
#include "sim/sim_scenario.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "platform/text.h"

namespace lumbra {
namespace {

using nlohmann::json;

// Must run inside the try block of Parse, which catches the exception and hands its text to the
// caller. Being noreturn, it lets StatusOf and ActionOf end in a call to it without a return
// value.
[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what);
}

// Refuses a misspelt key such as "pausems", which would otherwise pass unnoticed and leave the
// default in force. It also makes sure obj is an object, which the key lookups after it rely on.
void CheckKeys(const json& obj, const std::string& where,
               std::initializer_list<std::string_view> allowed) {
    if (!obj.is_object()) {
        Fail(where + " must be an object");
    }
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        if (std::find(allowed.begin(), allowed.end(), it.key()) == allowed.end()) {
            Fail(where + ": unknown key \"" + it.key() + "\"");
        }
    }
}

// The limits are inclusive and apply only to a value that is present. The fallback is returned
// unchecked, so callers can pass -1 for "not given" with limits 0..255. A number written as 3.0 is
// a float to the JSON library and is refused.
int IntIn(const json& obj, const char* key, int lo, int hi, int fallback,
          const std::string& where) {
    if (!obj.contains(key)) {
        return fallback;
    }
    const json& v = obj.at(key);
    if (!v.is_number_integer()) {
        Fail(where + ": \"" + key + "\" must be an integer");
    }
    // Checked in the wider type first: cut down to a 32-bit int, 4294967299 would turn into 3 and
    // pass.
    long long n = v.get<long long>();
    if (n < lo || n > hi) {
        Fail(where + ": \"" + key + "\" must lie in " + std::to_string(lo) + ".." +
             std::to_string(hi));
    }
    return static_cast<int>(n);
}

// The lookup takes names in code page 1251, while the message shows the name as the file spells
// it. The result is used as an index into m_Overrides, so a negative slot must not get out.
int SlotOfUtf8Name(const json& v, const std::string& where) {
    if (!v.is_string()) {
        Fail(where + ": element names must be strings");
    }
    std::string name = v.get<std::string>();
    int slot = SimSlotOfName(Utf8ToCp1251(name));
    if (slot < 0) {
        Fail(where + ": unknown element \"" + name + "\"");
    }
    return slot;
}

SimStatus StatusOf(const std::string& text, const std::string& where) {
    if (text == "ok")
        return SimStatus::kOk;
    if (text == "absent")
        return SimStatus::kAbsent;
    if (text == "noValue")
        return SimStatus::kNoValue;
    if (text == "fault")
        return SimStatus::kFault;
    Fail(where + ": status must be \"ok\", \"absent\", \"noValue\" or \"fault\"");
}

// Each device has its own table: badCrc and exception exist only for HM21, negative only for RG40.
// Any device other than "HM21" gets the RG40 table, so the caller checks the device name first.
// The messages repeat the names by hand and change with the tables.
SimAction ActionOf(const std::string& text, const std::string& device, const std::string& where) {
    static const std::pair<const char*, SimAction> kHm21[] = {
        {"noAnswer", SimAction::kNoAnswer},   {"badCrc", SimAction::kBadCrc},
        {"exception", SimAction::kException}, {"split", SimAction::kSplit},
        {"delay", SimAction::kDelay},         {"vanish", SimAction::kVanish}};
    static const std::pair<const char*, SimAction> kRg40[] = {{"noAnswer", SimAction::kNoAnswer},
                                                              {"negative", SimAction::kNegative},
                                                              {"split", SimAction::kSplit},
                                                              {"delay", SimAction::kDelay},
                                                              {"vanish", SimAction::kVanish}};
    if (device == "HM21") {
        for (const auto& [name, action] : kHm21) {
            if (text == name)
                return action;
        }
        Fail(where + ": HM21 action must be noAnswer, badCrc, exception, split, delay or vanish");
    }
    for (const auto& [name, action] : kRg40) {
        if (text == name)
            return action;
    }
    Fail(where + ": RG40 action must be noAnswer, negative, split, delay or vanish");
}

void ReadElements(const json& elements, CScenario& s) {
    if (!elements.is_object()) {
        Fail("\"elements\" must be an object of element names");
    }
    for (auto it = elements.begin(); it != elements.end(); ++it) {
        std::string where = "element \"" + it.key() + "\"";
        // The key is wrapped as a JSON string so that it goes through the same lookup as the names
        // in "active".
        int slot = SlotOfUtf8Name(json(it.key()), "\"elements\"");
        const json& e = it.value();
        CheckKeys(e, where, {"value", "status", "code"});
        SimOverride& o = s.m_Overrides[static_cast<std::size_t>(slot)];
        if (e.contains("value")) {
            const json& v = e.at("value");
            if (v.is_number()) {
                // One number serves both test points: 70.0 is stored as 70 and 70, while [62.0,
                // 61.0] gives 62 for point 1 and 61 for point 2.
                o.m_Value[0] = o.m_Value[1] = v.get<double>();
            } else if (v.is_array() && v.size() == 2 && v[0].is_number() && v[1].is_number()) {
                o.m_Value[0] = v[0].get<double>();
                o.m_Value[1] = v[1].get<double>();
            } else {
                Fail(where + ": \"value\" must be a number or [point1, point2]");
            }
            // A flag is needed because 0 is a valid value; m_bStatus does the same for an explicit
            // "ok", which equals the default.
            o.m_bValue = true;
        }
        if (e.contains("status")) {
            if (!e.at("status").is_string()) {
                Fail(where + ": \"status\" must be a string");
            }
            o.m_Status = StatusOf(e.at("status").get<std::string>(), where);
            o.m_bStatus = true;
        }
        o.m_nCode = IntIn(e, "code", 0, 255, -1, where);
    }
}

void ReadFaults(const json& faults, CScenario& s) {
    if (!faults.is_array()) {
        Fail("\"faults\" must be an array");
    }
    int index = 0;
    for (const json& f : faults) {
        std::string where = "fault " + std::to_string(++index);
        CheckKeys(f, where,
                  {"device", "request", "nth", "count", "action", "code", "pauseMs", "splitAt"});
        SimFault fault;
        // The device comes before request and action because both are checked against its own
        // lists: "readData" with device RG40 is an error. Left out, it is HM21 from the SimFault
        // default.
        if (f.contains("device")) {
            if (!f.at("device").is_string()) {
                Fail(where + ": \"device\" must be \"HM21\" or \"RG40\"");
            }
            fault.m_Device = f.at("device").get<std::string>();
            if (fault.m_Device != "HM21" && fault.m_Device != "RG40") {
                Fail(where + ": \"device\" must be \"HM21\" or \"RG40\"");
            }
        }
        if (f.contains("request")) {
            const auto& kinds = SimRequestKinds(fault.m_Device);
            const json& r = f.at("request");
            if (!r.is_string() ||
                std::find(kinds.begin(), kinds.end(), r.get<std::string>()) == kinds.end()) {
                std::string list;
                for (const auto& k : kinds) {
                    list += (list.empty() ? "" : ", ") + k;
                }
                Fail(where + ": \"request\" must be one of " + list);
            }
            fault.m_Request = r.get<std::string>();
        }
        if (!f.contains("action") || !f.at("action").is_string()) {
            Fail(where + ": \"action\" is required and must be a string");
        }
        fault.m_Action = ActionOf(f.at("action").get<std::string>(), fault.m_Device, where);
        fault.m_nFirst = IntIn(f, "nth", 1, 1000000, 1, where);
        // "all" is stored as -1, which no number in the file can produce since the lower limit is
        // 1. With "nth" 2 and "count" 3, the second, third and fourth request of that kind are
        // meant.
        if (f.contains("count") && f.at("count").is_string()) {
            if (f.at("count").get<std::string>() != "all") {
                Fail(where + ": \"count\" must be a positive integer or \"all\"");
            }
            fault.m_nCount = -1;
        } else {
            fault.m_nCount = IntIn(f, "count", 1, 1000000, 1, where);
        }
        fault.m_nCode = IntIn(f, "code", 0, 255, 6, where);
        fault.m_nPauseMs = IntIn(f, "pauseMs", 0, 60000, 100, where);
        // 0 stands for half the answer, so writing "splitAt": 0 is the same as leaving it out.
        fault.m_nSplitAt = IntIn(f, "splitAt", 0, 1024, 0, where);
        s.m_Faults.push_back(fault);
    }
}

}  // namespace

CScenario::CScenario() = default;

int CScenario::Load(const std::string& path, std::string& errorText) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        errorText = "scenario " + path + ": cannot be read";
        return 0;
    }
    std::ostringstream text;
    // An empty file puts nothing into text and sets its fail state, which needs no check: str() is
    // then empty and Parse refuses it as invalid JSON.
    text << in.rdbuf();
    std::string reason;
    if (!Parse(text.str(), reason)) {
        errorText = "scenario " + path + ": " + reason;
        return 0;
    }
    return 1;
}

int CScenario::Parse(std::string_view jsonText, std::string& errorText) {
    // Filled in place of *this, so an error halfway, say in the third fault, leaves the current
    // scenario whole.
    CScenario parsed;
    try {
        json root = json::parse(jsonText.begin(), jsonText.end());
        CheckKeys(root, "the scenario",
                  {"model", "address", "additionalInput", "propFormat", "active", "elements",
                   "unhandledType", "faults"});
        parsed.m_nModel = IntIn(root, "model", 0, 255, 3, "the scenario");
        parsed.m_nAddress = IntIn(root, "address", 0, 255, 0, "the scenario");
        parsed.m_nAdditionalInput = IntIn(root, "additionalInput", 0, 255, -1, "the scenario");
        parsed.m_nPropFormat = IntIn(root, "propFormat", 0, 255, 0, "the scenario");
        parsed.m_nUnhandledType = IntIn(root, "unhandledType", 0, 255, -1, "the scenario");
        if (root.contains("active")) {
            const json& a = root.at("active");
            if (!a.is_array()) {
                Fail("\"active\" must be an array of element names");
            }
            for (const json& name : a) {
                int slot = SlotOfUtf8Name(name, "\"active\"");
                if (std::find(parsed.m_Active.begin(), parsed.m_Active.end(), slot) ==
                    parsed.m_Active.end()) {
                    parsed.m_Active.push_back(slot);
                }
            }
            // Sorted here, and without duplicates from the loop above, so ActiveSlots can return
            // the list as it is. The flag tells an empty list, meaning no active elements, from a
            // missing key, meaning the default set.
            std::sort(parsed.m_Active.begin(), parsed.m_Active.end());
            parsed.m_bActiveGiven = true;
        }
        if (root.contains("elements")) {
            ReadElements(root.at("elements"), parsed);
        }
        if (root.contains("faults")) {
            ReadFaults(root.at("faults"), parsed);
        }
    } catch (const json::exception& e) {
        errorText = e.what();
        return 0;
    } catch (const std::exception& e) {
        errorText = e.what();
        return 0;
    }
    *this = std::move(parsed);
    return 1;
}

int CScenario::AdditionalInput() const {
    if (m_nAdditionalInput >= 0) {
        return m_nAdditionalInput;
    }
    return m_nModel == 4 ? 1 : 2;
}

// The default set is put together in groups. Model 3 without further settings has 18 + 13 slots
// for the inputs, 44 to 47, and 48 from its additional input 2: 36 in all. Model 4 adds four more
// and has 49 in place of 48: 40 in all.
std::vector<int> CScenario::ActiveSlots() const {
    if (m_bActiveGiven) {
        return m_Active;
    }
    // Input 1 with its temperatures, volumes, masses, heat, one flow and the
    // running-time counters; models 3 and 4 measure input 2 as well, model 4
    // has pressure transducers. Every model reports its fault flags.
    std::vector<int> slots = {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    // Models above 4 are allowed too and get the same slots as model 3.
    if (m_nModel >= 3) {
        for (int s : {22, 23, 24, 25, 26, 27, 28, 29, 30, 33, 34, 35, 36}) {
            slots.push_back(s);
        }
    } else {
        slots.push_back(25);  // V1.2: the second volume input of the small models
    }
    if (m_nModel == 4) {
        for (int s : {9, 10, 31, 32}) {
            slots.push_back(s);
        }
    }
    slots.push_back(44);
    slots.push_back(45);
    if (m_nModel >= 3) {
        slots.push_back(46);
        slots.push_back(47);
    }
    // Setting 2 adds slot 48 on any model, but setting 1 adds slot 49 on model 4 only. Model 3
    // with setting 1 gets neither.
    if (AdditionalInput() == 2) {
        slots.push_back(48);
    } else if (AdditionalInput() == 1 && m_nModel == 4) {
        slots.push_back(49);
    }
    // The groups were appended out of order (9 and 10 come after 36), and callers are promised
    // slot order.
    std::sort(slots.begin(), slots.end());
    return slots;
}

// The lists are static, so the reference stays valid after the call. Any name but "RG40" gets the
// HM21 list.
const std::vector<std::string>& SimRequestKinds(std::string_view device) {
    static const std::vector<std::string> kHm21 = {
        "any",        "model",      "settingsBlock", "settingsRead", "poverka",
        "selectType", "writeGroup", "readGroup",     "writeDate",    "readData",
        "readProbe",  "readProps",  "readValues"};
    static const std::vector<std::string> kRg40 = {"any", "W", "C", "P"};
    return device == "RG40" ? kRg40 : kHm21;
}

}  // namespace lumbra
