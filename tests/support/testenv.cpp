#include "testenv.h"

#include "editor/beep.h"

namespace kx7::test {

BeepCounter::BeepCounter()
{
    setBeepHandler([this] { ++m_count; });
}

BeepCounter::~BeepCounter()
{
    setBeepHandler({});
}

} // namespace kx7::test
