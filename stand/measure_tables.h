#pragma once

#include <array>
#include <cstdint>

#include "stand/stand_commands.h"

// The stand signals of each operation of a run. Row 0 of the archive tables
// belongs to archive operation 1, row 1 to operation 2; row 0 of MeraIIndex
// to current operation 3, row 1 to operation 4.

namespace lumbra {

inline constexpr int kMeraRows = 2;

inline constexpr std::array<int32_t, kMeraRows> MeraRIndex = {4, 5};
inline constexpr std::array<int32_t, kMeraRows> MeraNMeraNumber = {0, 0};
inline constexpr std::array<int16_t, kMeraRows> MeraNImpulsNumber = {16, 16};
inline constexpr std::array<int32_t, kMeraRows> MeraNPeriod = {0, 0};
inline constexpr std::array<int32_t, kMeraRows> MeraNDuration = {0, 0};

inline constexpr std::array<int32_t, kMeraRows> MeraIIndex = {4, 7};

// Guard on a row index of the five archive tables: 1 for 0..1; otherwise
// one error box (caption "Ошибка") for each of the five tables, in table
// order, "Ошибка выполнения. Недопустимый индекс массива (<table>)!", and 0.
int CheckMeraRow(int nRow);

// The same guard for MeraIIndex: one box naming MeraIIndex, and 0.
int CheckMeraIRow(int nRow);

// Checks nRow, then copies that row of the five archive tables into
// m_MeraR, m_MeraNNumber, m_MeraNImpulses, m_MeraNPeriod and m_MeraNDuration.
// On a bad row the fields are left as they were.
int CopyMeraRow(int nRow, CStandCommands& stand);

// Checks nRow, then copies that row of MeraIIndex into m_MeraI.
int CopyMeraIRow(int nRow, CStandCommands& stand);

}  // namespace lumbra
