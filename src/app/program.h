#pragma once

#include "variants/variant.h"

namespace kx7 {

// Runs one of the two programs to its end; returns the process exit code.
int runProgram(int argc, char* argv[], const Variant& variant);

} // namespace kx7
