#pragma once

#include <string>

#include "settings/settings_store.h"

// The page layout chosen in the page set-up, kept in the settings so that it
// holds after a restart. Three keys of the section "Lumbra":
//
//   PageSize         the paper, width x height in millimetres as it stands
//                    upright: "210x297" (A4), "215.9x279.4" (Letter)
//   PageOrientation  "portrait" or "landscape"
//   PageMargins      left, top, right and bottom margin in millimetres:
//                    "10 10 10 10"
//
// Numbers are written with a dot whatever the locale. A key that is absent or
// does not read (a size not above 0, a negative margin, another word) gives
// its default, A4 portrait with 10 mm margins; the others still count.

namespace lumbra {

inline constexpr const char* kKeyPageSize = "PageSize";
inline constexpr const char* kKeyPageOrientation = "PageOrientation";
inline constexpr const char* kKeyPageMargins = "PageMargins";

struct PageLayoutSetting {
    double m_dWidthMm = 210;  // upright
    double m_dHeightMm = 297;
    bool m_bLandscape = false;
    double m_dMarginsMm[4] = {10, 10, 10, 10};  // left, top, right, bottom

    bool operator==(const PageLayoutSetting&) const = default;
};

// The keys' texts and back; Parse* return 0 and leave the value alone when the
// text does not read.
std::string FormatPageSize(double dWidthMm, double dHeightMm);
int ParsePageSize(const std::string& text, double& dWidthMm, double& dHeightMm);
std::string FormatPageMargins(const double (&dMarginsMm)[4]);
int ParsePageMargins(const std::string& text, double (&dMarginsMm)[4]);

PageLayoutSetting ReadPageLayout(const CSettingsStore& settings);
// Writes all three keys.
void WritePageLayout(CSettingsStore& settings, const PageLayoutSetting& layout);

}  // namespace lumbra
