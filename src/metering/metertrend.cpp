/*
 * Appends each measured value to its quantity's own ring and trims that ring from the front, so
 * rings can differ in length.
 */
#include "metertrend.h"

namespace kx7 {

void MeterTrend::add(qint64 msSinceEpoch, const MeterQuantities& values) {
    for (std::size_t i = 0; i < m_points.size(); ++i) {
        if (!values.values[i])
            continue;
        auto& ring = m_points[i];
        ring.emplace_back(double(msSinceEpoch), *values.values[i]);
        while (ring.size() > kKeptPoints)
            ring.pop_front();
    }
}

void MeterTrend::clear() {
    for (auto& ring : m_points)
        ring.clear();
}

} // namespace kx7
