#include "platform/system_error.h"

#include <cstring>

#include "platform/message_sink.h"
#include "platform/text.h"

namespace lumbra {

std::string SystemErrorText(int nError) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not be in buffer.
    const char* pText = strerror_r(nError, buffer, sizeof buffer);
    return Utf8ToCp1251(pText);
}

void ShowSystemError(int nError) {
    ShowMessage(SystemErrorText(nError), MsgIcon::kInformation);
}

}  // namespace lumbra
