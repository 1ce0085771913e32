/*
 * Turns page sizes and margins into the settings' text and back, and moves a whole layout between
 * the store and a struct. Both texts share one number writer and one strict parser, built on
 * to_chars and from_chars, which ignore the locale. A parser fills a local array first and copies
 * it out only once the whole text has been taken. Reading a layout relies on this: a text that
 * fails leaves the struct's defaults standing.
 */
#include "settings/page_layout.h"

#include <charconv>
#include <cmath>

namespace lumbra {

namespace {

// Largest size or margin taken, in millimetres: far beyond any paper.
constexpr double kMaxMm = 10000;

// Hundredths of a millimetre at most, without trailing zeros: "210",
// "215.9".
std::string FormatMm(double dMm) {
    char text[32];
    auto [pEnd, ec] = std::to_chars(text, text + sizeof text, std::round(dMm * 100) / 100,
                                    std::chars_format::fixed, 2);
    std::string out(text, ec == std::errc() ? pEnd : text);
    // The dot test protects the zeros of whole numbers: "210.00" loses its zeros and then the dot,
    // and "210" stays.
    while (out.find('.') != std::string::npos && (out.back() == '0' || out.back() == '.')) {
        out.pop_back();
    }
    // -0.001 rounds to minus zero, which comes here as "-0".
    return out == "-0" ? "0" : out;
}

// Numbers separated by single characters of seps, exactly n of them, each
// within [dMin, kMaxMm] (dMin excluded when bAboveMin).
bool ParseNumbers(const std::string& text, char sep, double* pOut, int n, double dMin,
                  bool bAboveMin) {
    const char* p = text.data();
    const char* pEnd = text.data() + text.size();
    for (int i = 0; i < n; ++i) {
        if (i > 0) {
            if (p == pEnd || *p != sep) {
                return false;
            }
            ++p;
        }
        double value = 0;
        auto [pNext, ec] = std::from_chars(p, pEnd, value);
        // from_chars also takes "inf" and "nan", and a NaN would pass both range comparisons.
        if (ec != std::errc() || !std::isfinite(value) || value > kMaxMm ||
            (bAboveMin ? value <= dMin : value < dMin)) {
            return false;
        }
        pOut[i] = value;
        p = pNext;
    }
    // Text left over fails the whole: "210x297mm" stops at the 'm'.
    return p == pEnd;
}

}  // namespace

std::string FormatPageSize(double dWidthMm, double dHeightMm) {
    return FormatMm(dWidthMm) + "x" + FormatMm(dHeightMm);
}

int ParsePageSize(const std::string& text, double& dWidthMm, double& dHeightMm) {
    double size[2];
    if (!ParseNumbers(text, 'x', size, 2, 0, true)) {
        return 0;
    }
    dWidthMm = size[0];
    dHeightMm = size[1];
    return 1;
}

std::string FormatPageMargins(const double (&dMarginsMm)[4]) {
    std::string out;
    for (double d : dMarginsMm) {
        out += (out.empty() ? "" : " ") + FormatMm(d);
    }
    return out;
}

int ParsePageMargins(const std::string& text, double (&dMarginsMm)[4]) {
    double margins[4];
    if (!ParseNumbers(text, ' ', margins, 4, 0, false)) {
        return 0;
    }
    for (int i = 0; i < 4; ++i) {
        dMarginsMm[i] = margins[i];
    }
    return 1;
}

PageLayoutSetting ReadPageLayout(const CSettingsStore& settings) {
    PageLayoutSetting layout;
    // The result needs no check, as a failed parse leaves the default size in layout.
    ParsePageSize(settings.ReadString(kKeyPageSize, ""), layout.m_dWidthMm, layout.m_dHeightMm);
    const std::string orientation = settings.ReadString(kKeyPageOrientation, "");
    layout.m_bLandscape = orientation == "landscape";
    ParsePageMargins(settings.ReadString(kKeyPageMargins, ""), layout.m_dMarginsMm);
    return layout;
}

void WritePageLayout(CSettingsStore& settings, const PageLayoutSetting& layout) {
    settings.WriteString(kKeyPageSize, FormatPageSize(layout.m_dWidthMm, layout.m_dHeightMm));
    settings.WriteString(kKeyPageOrientation, layout.m_bLandscape ? "landscape" : "portrait");
    settings.WriteString(kKeyPageMargins, FormatPageMargins(layout.m_dMarginsMm));
}

}  // namespace lumbra
