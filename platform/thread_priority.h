#pragma once

namespace lumbra {

// Lowers the calling thread's scheduling priority below normal, or restores
// it to normal. A user without the right to raise a priority again keeps the
// lowered one; nothing fails either way.
void SetCurrentThreadBelowNormal(bool bBelowNormal);

}  // namespace lumbra
