#pragma once

#include <string>
#include <string_view>

#include "calculator/prop_records.h"

// Which slots take which unit record and which digit record of a properties
// answer. The order of the rows is the order of the property descriptors that
// BuildPropGroup writes.

namespace lumbra {

struct PropSlotRow {
    static constexpr int kMaxSlots = 12;
    int m_Count;
    int m_Slots[kMaxSlots];
};

// Unit record u -> slots. The flows G, the elements BНP, BOC and the fault
// flags get no unit from here.
inline constexpr PropSlotRow PropUnitMap[kUnitRecCount] = {
    {12, {0, 1, 2, 22, 23, 24, 14, 15, 16, 36, 37, 38}},  // temperatures
    {6, {19, 20, 21, 41, 42, 43}},                        // flows
    {7, {3, 4, 5, 25, 26, 27, 48}},                       // volumes and DI
    {8, {6, 7, 8, 28, 29, 30, 11, 33}},                   // masses
    {5, {9, 10, 31, 32, 49}},                             // pressures
    {4, {12, 13, 34, 35}},                                // heat quantities
    {4, {17, 18, 39, 40}},                                // BНP, BOC
};

// Digit record d -> slots. The flows, BНP, BOC, DI and the fault flags never
// get digits.
inline constexpr PropSlotRow PropDigitMap[kDigitRecCount] = {
    {12, {0, 1, 2, 22, 23, 24, 14, 15, 16, 36, 37, 38}},  // temperatures
    {3, {3, 4, 5}},                                       // volumes, input 1
    {4, {6, 7, 8, 11}},                                   // masses, input 1
    {5, {9, 10, 31, 32, 49}},                             // pressures
    {2, {12, 13}},                                        // heat, input 1
    {4, {28, 29, 30, 33}},                                // masses, input 2
    {3, {25, 26, 27}},                                    // volumes, input 2
    {2, {34, 35}},                                        // heat, input 2
};

// A unit text as the calculator sends it (code page 866) made fit for the
// program: cut at the first zero byte, every blank removed, converted to
// Windows-1251.
std::string CleanUnitText(std::string_view cp866);

}  // namespace lumbra
