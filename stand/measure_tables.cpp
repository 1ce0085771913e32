/*
 * Guards the row index of the measurement tables and copies one table row into the fields of a
 * CStandCommands, from which its Add and Build operations later compose frames.
 */
#include "stand/measure_tables.h"

#include "platform/message_sink.h"
#include "platform/text.h"

namespace lumbra {

namespace {

bool IsMeraRow(int nRow) {
    return nRow >= 0 && nRow < kMeraRows;
}

void ShowBadIndex(const char* text) {
    ShowMessage(text, MsgIcon::kError, "Ошибка"_w);
}

}  // namespace

int CheckMeraRow(int nRow) {
    if (IsMeraRow(nRow)) {
        return 1;
    }
    // All five boxes appear for one bad index, because this single check stands for five parallel
    // tables that share the row.
    ShowBadIndex("Ошибка выполнения. Недопустимый индекс массива (MeraRIndex)!"_w);
    ShowBadIndex("Ошибка выполнения. Недопустимый индекс массива (MeraNMeraNumber)!"_w);
    ShowBadIndex("Ошибка выполнения. Недопустимый индекс массива (MeraNImpulsNumber)!"_w);
    ShowBadIndex("Ошибка выполнения. Недопустимый индекс массива (MeraNPeriod)!"_w);
    ShowBadIndex("Ошибка выполнения. Недопустимый индекс массива (MeraNDuration)!"_w);
    return 0;
}

int CheckMeraIRow(int nRow) {
    if (IsMeraRow(nRow)) {
        return 1;
    }
    ShowBadIndex("Ошибка выполнения. Недопустимый индекс массива (MeraIIndex)!"_w);
    return 0;
}

int CopyMeraRow(int nRow, CStandCommands& stand) {
    if (!CheckMeraRow(nRow)) {
        return 0;
    }
    // The check has ruled out negatives, so the cast cannot wrap to a huge index; row 1 gives
    // m_MeraR 5 and 16 impulses.
    const auto row = static_cast<std::size_t>(nRow);
    stand.m_MeraR = MeraRIndex[row];
    stand.m_MeraNNumber = MeraNMeraNumber[row];
    stand.m_MeraNImpulses = MeraNImpulsNumber[row];
    stand.m_MeraNPeriod = MeraNPeriod[row];
    stand.m_MeraNDuration = MeraNDuration[row];
    return 1;
}

int CopyMeraIRow(int nRow, CStandCommands& stand) {
    if (!CheckMeraIRow(nRow)) {
        return 0;
    }
    stand.m_MeraI = MeraIIndex[static_cast<std::size_t>(nRow)];
    return 1;
}

}  // namespace lumbra
