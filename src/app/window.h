#pragma once

// The main window's side of the program, loaded by the program once its splash is on the
// screen: everything from the main window on, with the libraries it needs.

namespace kx7 {

// Shows the splash (it may be on the screen already) and returns once it has closed.
using SplashStep = void (*)(void* splash);
// Builds the main window of the ground-fault build (`ngf`) or the time-over-current build, runs
// its start-up with `splashStep(splash)` as the splash, and runs the program to its end; returns
// the process exit code. QApplication must exist.
using RunWindowFunction = int (*)(bool ngf, SplashStep splashStep, void* splash);
inline constexpr char kRunWindowSymbol[] = "kx7RunWindow";

} // namespace kx7

extern "C" int kx7RunWindow(bool ngf, kx7::SplashStep splashStep, void* splash);
