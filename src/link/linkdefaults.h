#pragma once

// Shipped defaults of the relay link. The programming code is a key: the program reads it from
// its store (section "Relay", key "ProgrammingCode") and only falls back to this value, and it
// never shows, logs or prints it.

namespace kx7 {

inline constexpr char kDefaultProgrammingCode[] = "UZOUVFZ3CJA";

} // namespace kx7
