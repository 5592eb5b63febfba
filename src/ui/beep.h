#pragma once

// The one way the program beeps. Tests replace the sound with a counter.

#include <functional>

namespace kx7 {

void beep();

// Replaces what beep() does; an empty function restores the platform beep.
void setBeepHandler(std::function<void()> handler);

} // namespace kx7
