/*
 * Takes the whole locale from the environment, then resets numbers; the order matters.
 */
#include "platform/user_locale.h"

#include <clocale>

namespace lumbra {

void UseUserLocale() {
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
}

}  // namespace lumbra
