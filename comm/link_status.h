#pragma once

#include <string_view>

namespace lumbra {

// The link-status line of the control pane, which the exchange writes: empty,
// " " while a frame goes out, "Повтор №%d!" on a repeat, "Нет связи!" and
// "5 отрицательных ответов!" when it gives up.
class ILinkStatus {
  public:
    virtual ~ILinkStatus() = default;
    virtual void SetLinkStatus(std::string_view text) = 0;
};

}  // namespace lumbra
