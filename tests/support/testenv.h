#pragma once

// Shared test helpers.

#include <QString>
#include <functional>

namespace kx7::test {

// Counts beeps while alive; the platform beep is replaced by the counter.
class BeepCounter {
public:
    BeepCounter();
    ~BeepCounter();
    BeepCounter(const BeepCounter&) = delete;
    BeepCounter& operator=(const BeepCounter&) = delete;
    [[nodiscard]] int count() const { return m_count; }
    void reset() { m_count = 0; }

private:
    int m_count = 0;
};

} // namespace kx7::test
