/*
 * Builds the main window's title text from link state, port and build kind; it keeps no state, so
 * equal arguments give equal text.
 */
#include "linkhost.h"

#include "settings/textutil.h"

namespace kx7 {
namespace {
const QString kTitle = QStringLiteral("Mirtal Electric - Generator Protection Relay");

QString betaPrefix(bool betaBuild) {
    return betaBuild ? QStringLiteral("(Beta) ") : QString();
}
} // namespace

QString startUpCaption(bool betaBuild) {
    return betaPrefix(betaBuild) + kTitle + QStringLiteral(" ( No CommPort Selected )");
}

QString linkCaption(LinkState state, int port, bool betaBuild) {
    // The port is ignored here, and betaBuild too.
    if (state == LinkState::Closed)
        return startUpCaption(false);
    const QString caption = betaPrefix(betaBuild) + kTitle + QStringLiteral(" --- CommPort ") +
                            numberWithSignRoom(port);
    // LoggingOn and Open share one caption, so the title does not show when the logon ends.
    return state == LinkState::Failed ? caption + QStringLiteral(" FAILED") : caption;
}

} // namespace kx7
