#pragma once

// The trend of the metered quantities: for each quantity the last kKeptPoints values with their
// times, oldest first. At one reply a second that is the last ten minutes; a longer run drops
// the oldest point for each new one, so memory stays the same however long metering runs.

#include "metering/meterdata.h"

#include <QPointF>
#include <array>
#include <deque>

namespace kx7 {

class MeterTrend {
public:
    static constexpr std::size_t kKeptPoints = 600;

    // A reply's values at `msSinceEpoch`; a quantity that was not measured adds no point.
    void add(qint64 msSinceEpoch, const MeterQuantities& values);
    void add(const MeterSample& sample) { add(sample.time.toMSecsSinceEpoch(), sample.quantities); }
    void clear();
    // x: milliseconds since the epoch, y: the value in primary units.
    [[nodiscard]] const std::deque<QPointF>& points(Quantity quantity) const {
        return m_points[std::size_t(quantity)];
    }

private:
    std::array<std::deque<QPointF>, kQuantityCount> m_points;
};

} // namespace kx7
