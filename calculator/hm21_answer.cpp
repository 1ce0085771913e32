// Acceptance and refusal of the calculator's answers by request kind, and the
// texts of its exception answers.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "calculator/hm21_protocol.h"
#include "platform/message_sink.h"
#include "platform/text.h"

namespace lumbra {

namespace {

enum class ErrorColumn { kDateWrite, kValueRead };

// Text beyond 255 characters is cut off. The format may hold up to four %d; arguments it does not
// use are ignored.
std::string Formatted(const char* pFormat, int a, int b = 0, int c = 0, int d = 0) {
    char text[256];
    std::snprintf(text, sizeof text, pFormat, a, b, c, d);
    return text;
}

// "Ответ содержит код ошибки! Код %d!  " with the exception code.
std::string ErrorCodeText(const AnswerBlock& answer) {
    return Formatted("Ответ содержит код ошибки! Код %d!  "_w, answer.Count());
}

int RefuseRequestKind() {
    ShowMessage("Ошибка выполнения AnalizeHM21Answer()!"_w, MsgIcon::kError);
    return 0;
}

}  // namespace

// The span views the port's buffer without copying, so it must be used before the next answer
// overwrites it. The length is capped at the buffer's size, which keeps the view inside the array
// whatever m_RxLength says.
std::span<const uint8_t> CHM21Protocol::Received() const {
    if (m_pPort == nullptr) {
        return {};
    }
    return {m_pPort->m_RxBuffer, std::min<std::size_t>(m_pPort->m_RxLength, CComPort::kBufferSize)};
}

// A missing port is refused here because an empty block reads as zeros, shows no exception bit and
// would be accepted by several request kinds.
int CHM21Protocol::AnalizeHM21Answer() {
    return m_pPort != nullptr ? AnalizeHM21Answer(Received()) : RefuseRequestKind();
}

// The builder called last has left its kind in m_RequestKind, and that alone picks the branch, so
// no other request may be built between sending one and analysing its answer. Data requests branch
// once more on m_OpcKind in AnalizeOPCAnswer.
int CHM21Protocol::AnalizeHM21Answer(std::span<const uint8_t> received) {
    const AnswerBlock answer(received);
    if (m_NoAnalysis != 0) {
        // Answers to the format probe and to requests whose outcome the run
        // does not depend on are taken unread, exceptions included.
        if (m_DataType == kDataTypeProps && m_OpcKind == kOpcReadData) {
            // The index is 64, so a block with fewer than 65 bytes before its CRC sets the format
            // to 0.
            m_PropFormat = answer.Byte(kPropFormatByte);
        }
        return 1;
    }
    switch (m_RequestKind) {
        case kRequestModel:
            m_Model = answer.Byte(kModelByte);
            return 1;
        case kRequestPoverka:
            if (answer.IsException()) {
                ShowMessage("Отрицательный ответ от прибора на команду 'ПОВЕРКА'!"_w,
                            MsgIcon::kError);
                return 0;
            }
            return 1;
        case kRequestData:
            return AnalizeOPCAnswer(answer);
        case kRequestSettingsBlock:
            return 1;
        case kRequestReadSettings: {
            // m_SettingsBlock is a public field that ReadSettings steps through 0..7; the check
            // keeps the pointer computed below inside m_Settings. Block 7 covers bytes 896..1023,
            // the last ones.
            if (m_SettingsBlock < 0 || m_SettingsBlock >= kSettingsBlocks) {
                ShowMessage("Ошибка выполнения. Недопустимый индекс массива (m_Settings)!"_w,
                            MsgIcon::kError);
                return 0;
            }
            // A short answer fills the rest of the block with zeros, as the
            // cleared receive buffer always did.
            uint8_t* pBlock = m_Settings + m_SettingsBlock * kSettingsBlockSize;
            const std::span<const uint8_t> data = answer.Data(kSettingsBlockSize);
            std::memset(pBlock, 0, kSettingsBlockSize);
            std::copy(data.begin(), data.end(), pBlock);
            return 1;
        }
        default:
            return RefuseRequestKind();
    }
}

int CHM21Protocol::AnalizeOPCAnswer(const AnswerBlock& answer) {
    // With the properties selected, an exception to anything but a data read ends here with the
    // bare code text. Exceptions to a data read go on to the decoder of the data type.
    if (answer.IsException() && m_OpcKind != kOpcReadData && m_DataType == kDataTypeProps) {
        ShowMessage(ErrorCodeText(answer), MsgIcon::kError);
        return 0;
    }
    switch (m_OpcKind) {
        case kOpcSelectType:
        case kOpcWriteGroup:
            return 1;
        case kOpcReadData:
            if (IsValueType(m_DataType)) {
                return DecodeValues(answer);
            }
            if (m_DataType == kDataTypeProps) {
                return AnalizeReadDataByGroupForProp(answer);
            }
            return 1;
        case kOpcReadGroup:
            return AnalizeReadGroupActElem(answer);
        case kOpcWriteDate:
            // A refused date write is the case that gets the full explanation, code 5 included.
            return DecodeErrorCode(answer);
        default:
            ShowMessage("Ошибка выполнения AnalizeOPCAnswer()!"_w, MsgIcon::kError);
            return 0;
    }
}

namespace {

// Returns only the explanation; ExceptionBoxText puts the code text before it and a line end after
// it. An empty result for code 5 on a value read therefore still leaves a message with the code.
std::string ExceptionDetail(int nCode, ErrorColumn column, int nDataType,
                            const uint8_t archDate[4]) {
    switch (nCode) {
        case 2:
            return "Неверно задан тип архива!"_w;
        case 3:
            return "Нет данных за указанную дату!"_w;
        case 5:
            if (column == ErrorColumn::kValueRead) {
                return {};
            }
            if (nDataType == kDataTypeCurrent) {
                return "Изменена схема измерения! Измените группу активных элементов!"_w;
            }
            // The year byte counts from 2000: an m_ArchDate of 7, 3, 24, 13 prints as
            // "7/3/2024:13".
            return Formatted(
                "%d/%d/%d:%d изменена схема измерения! Измените группу активных элементов!"_w,
                archDate[0], archDate[1], 2000 + archDate[2], archDate[3]);
        case 6:
            return "Ошибка команды Modbus!"_w;
        default:
            return "Неизвестная ошибка!"_w;
    }
}

}  // namespace

std::string CHM21Protocol::ExceptionBoxText(const AnswerBlock& answer, bool bDateWrite) const {
    const ErrorColumn column = bDateWrite ? ErrorColumn::kDateWrite : ErrorColumn::kValueRead;
    return ErrorCodeText(answer) + ExceptionDetail(answer.Count(), column, m_DataType, m_ArchDate) +
           "\r\n";
}

int CHM21Protocol::DecodeErrorCode(const AnswerBlock& answer) {
    if (!answer.IsException()) {
        return 1;
    }
    ShowMessage(ExceptionBoxText(answer, true), MsgIcon::kError);
    return 0;
}

// The type appears in decimal, so 0x2C is shown as 44.
int CHM21Protocol::RefuseUnhandledType(uint8_t type) const {
    ShowMessage(Formatted("Необрабатываемый описатель элемента данных (тип %d)!"_w, type),
                MsgIcon::kInformation, "Информация"_w);
    return 0;
}

}  // namespace lumbra
