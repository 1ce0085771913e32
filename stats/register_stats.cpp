#include "stats/register_stats.h"

#include <algorithm>
#include <cmath>

namespace lumbra {

int HeatInputOfSlot(int nSlot) {
    // StrActElements: input 1 at 0..21 with the common tх and ta at 15 and
    // 16, input 2 at 22..43, then НС.1, НС.2, НСв2.1, НСв2.2, DI and P3.
    if (nSlot == 15 || nSlot == 16 || nSlot >= 48 || nSlot < 0) {
        return 0;
    }
    if (nSlot < 22) {
        return 1;
    }
    if (nSlot < 44) {
        return 2;
    }
    return nSlot % 2 == 0 ? 1 : 2;
}

const char* CapabilityWord(Capability capability) {
    switch (capability) {
        case Capability::kComputed:
            return "computed";
        case Capability::kNoRange:
            return "noRange";
        case Capability::kFewValues:
            return "fewValues";
        case Capability::kNoSpread:
            return "noSpread";
    }
    return "";
}

const char* CapabilityBandWord(CapabilityBand band) {
    switch (band) {
        case CapabilityBand::kGreen:
            return "green";
        case CapabilityBand::kYellow:
            return "yellow";
        case CapabilityBand::kRed:
            return "red";
    }
    return "";
}

CapabilityBand CapabilityBandOf(double cpk) {
    if (cpk >= kCpkGreen) {
        return CapabilityBand::kGreen;
    }
    return cpk >= kCpkYellow ? CapabilityBand::kYellow : CapabilityBand::kRed;
}

void SetCapability(CharacteristicFigures& figures) {
    figures.m_Cp.reset();
    figures.m_Cpk.reset();
    figures.m_Band.reset();
    if (!figures.m_Low && !figures.m_High) {
        figures.m_Capability = Capability::kNoRange;
        return;
    }
    if (figures.m_nValues < kCapabilityMinValues) {
        figures.m_Capability = Capability::kFewValues;
        return;
    }
    const double sigma = figures.m_StdDev.value_or(0.0);
    if (!(sigma > 0.0)) {
        figures.m_Capability = Capability::kNoSpread;
        return;
    }
    figures.m_Capability = Capability::kComputed;
    const double mean = *figures.m_Mean;
    if (figures.m_Low && figures.m_High) {
        figures.m_Cp = (*figures.m_High - *figures.m_Low) / (6.0 * sigma);
    }
    // A one-sided range has the index of its one end.
    double cpk = figures.m_High ? (*figures.m_High - mean) / (3.0 * sigma) : INFINITY;
    if (figures.m_Low) {
        cpk = std::min(cpk, (mean - *figures.m_Low) / (3.0 * sigma));
    }
    figures.m_Cpk = cpk;
    figures.m_Band = CapabilityBandOf(cpk);
}

void CRegisterStats::AddProtocol(const RegisterProtocol& protocol) {
    const bool bPassed = protocol.m_Result == ProtocolResultWord(ProtocolResult::kPassed);
    for (YieldFigures* pYield :
         {&m_Counts.m_Total, &m_Counts.m_ByDay[protocol.m_nSavedDay],
          &m_Counts.m_ByOperator[protocol.m_Surname], &m_Counts.m_ByModel[protocol.m_nModel],
          &m_Counts.m_ByMode[protocol.m_Mode]}) {
        ++pYield->m_nProtocols;
        pYield->m_nPassed += bPassed ? 1 : 0;
    }
    // The stream is oldest first: a serial number's first protocol is the
    // first one met.
    Unit& unit = m_Units[protocol.m_Serial];
    if (unit.m_nProtocols++ == 0) {
        unit.m_bFirstPassed = bPassed;
    }
}

void CRegisterStats::Add(const RegisterProtocol& protocol, const RegisterElement& element) {
    if (protocol.m_Path != m_LastPath || protocol.m_Archive != m_LastArchive) {
        m_LastPath = protocol.m_Path;
        m_LastArchive = protocol.m_Archive;
        AddProtocol(protocol);
    }
    ++m_Counts.m_nValues;
    Running& running = m_Running[{element.m_nOperation, element.m_nSlot, element.m_Name}];
    if (!element.m_Unit.empty()) {
        running.m_Unit = element.m_Unit;
    }
    if (element.m_Verdict == "outOfRange") {
        ++running.m_nOutOfRange;
    }
    if (element.m_Low || element.m_High) {
        if (running.m_bHasRange &&
            (running.m_Low != element.m_Low || running.m_High != element.m_High)) {
            running.m_bRangesDiffer = true;
        }
        running.m_bHasRange = true;
        running.m_Low = element.m_Low;
        running.m_High = element.m_High;
        running.m_LowText = element.m_LowText;
        running.m_HighText = element.m_HighText;
    }
    if (!element.m_Number) {
        ++running.m_nWithoutNumber;
        return;
    }
    const double x = *element.m_Number;
    running.m_Figures.Add(x);
    if (element.m_Low && element.m_High && *element.m_High > *element.m_Low) {
        const double centre = (*element.m_Low + *element.m_High) / 2.0;
        const double halfWidth = (*element.m_High - *element.m_Low) / 2.0;
        const double share = std::fabs(x - centre) / halfWidth;
        running.m_WorstShare = std::max(running.m_WorstShare.value_or(share), share);
    }
}

RegisterStatistics CRegisterStats::Figures() const {
    RegisterStatistics figures = m_Counts;
    for (const auto& [key, running] : m_Running) {
        CharacteristicFigures& c = figures.m_Characteristics.emplace_back();
        c.m_Key = key;
        c.m_nHeatInput = HeatInputOfSlot(key.m_nSlot);
        c.m_Unit = running.m_Unit;
        c.m_nValues = running.m_Figures.Count();
        c.m_nWithoutNumber = running.m_nWithoutNumber;
        c.m_nOutOfRange = running.m_nOutOfRange;
        c.m_Mean = running.m_Figures.Mean();
        c.m_StdDev = running.m_Figures.SampleStdDev();
        c.m_Min = running.m_Figures.Min();
        c.m_Max = running.m_Figures.Max();
        c.m_Low = running.m_Low;
        c.m_High = running.m_High;
        c.m_LowText = running.m_LowText;
        c.m_HighText = running.m_HighText;
        c.m_bRangesDiffer = running.m_bRangesDiffer;
        c.m_WorstShare = running.m_WorstShare;
        SetCapability(c);
    }
    int64_t nOutOfRange = 0;
    for (size_t i = 0; i < figures.m_Characteristics.size(); ++i) {
        if (int64_t n = figures.m_Characteristics[i].m_nOutOfRange) {
            figures.m_Pareto.push_back({i, n});
            nOutOfRange += n;
        }
    }
    std::stable_sort(
        figures.m_Pareto.begin(), figures.m_Pareto.end(),
        [](const ParetoRow& a, const ParetoRow& b) { return a.m_nOutOfRange > b.m_nOutOfRange; });
    int64_t nSoFar = 0;
    for (ParetoRow& row : figures.m_Pareto) {
        nSoFar += row.m_nOutOfRange;
        row.m_Share = double(row.m_nOutOfRange) / double(nOutOfRange);
        row.m_Cumulative = double(nSoFar) / double(nOutOfRange);
    }
    for (const auto& [serial, unit] : m_Units) {
        ++figures.m_FirstPass.m_nUnits;
        figures.m_FirstPass.m_nPassedFirst += unit.m_bFirstPassed ? 1 : 0;
        figures.m_FirstPass.m_nRetested += unit.m_nProtocols > 1 ? 1 : 0;
    }
    return figures;
}

int CollectRegisterStatistics(CProtocolRegister& reg, const RegisterFilter& filter,
                              RegisterStatistics& figures, std::string& error) {
    CRegisterStats stats;
    if (!StreamValues(reg, filter, stats, error)) {
        return 0;
    }
    figures = stats.Figures();
    return 1;
}

}  // namespace lumbra
