/*
 * Both functions share one stored handler, which beep() looks up afresh on each call.
 */
#include "beep.h"

#include <QApplication>

namespace kx7 {
namespace {
std::function<void()>& handler() {
    // Built on first use, so a handler can be set even during static initialization.
    static std::function<void()> h;
    return h;
}
} // namespace

void beep() {
    if (handler())
        handler()();
    else
        QApplication::beep();
}

void setBeepHandler(std::function<void()> h) {
    handler() = std::move(h);
}

} // namespace kx7
