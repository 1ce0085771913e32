#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

// Count, mean, sample standard deviation, least and greatest of a stream of
// numbers in one pass, holding none of them: Welford's update keeps the
// mean and the sum of squared deviations from it, which stays exact for
// equal values (the deviation of each is 0) and does not lose the spread
// of values far from zero, as the sum of squares would.

namespace lumbra {

class CRunningFigures {
  public:
    void Add(double x) {
        ++m_nCount;
        const double delta = x - m_Mean;
        m_Mean += delta / double(m_nCount);
        m_SumSquares += delta * (x - m_Mean);
        m_Min = m_nCount == 1 ? x : std::min(m_Min, x);
        m_Max = m_nCount == 1 ? x : std::max(m_Max, x);
    }

    int64_t Count() const { return m_nCount; }
    std::optional<double> Mean() const { return Some(m_Mean); }
    std::optional<double> Min() const { return Some(m_Min); }
    std::optional<double> Max() const { return Some(m_Max); }
    // With n - 1 in the denominator: nullopt below two values.
    std::optional<double> SampleStdDev() const {
        if (m_nCount < 2) {
            return std::nullopt;
        }
        return std::sqrt(m_SumSquares / double(m_nCount - 1));
    }

  private:
    std::optional<double> Some(double x) const {
        return m_nCount > 0 ? std::optional<double>(x) : std::nullopt;
    }

    int64_t m_nCount = 0;
    double m_Mean = 0.0;
    double m_SumSquares = 0.0;
    double m_Min = 0.0;
    double m_Max = 0.0;
};

}  // namespace lumbra
