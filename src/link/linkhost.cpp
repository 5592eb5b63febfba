#include "linkhost.h"

#include "settings/textutil.h"

namespace kx7 {

QString linkCaption(LinkState state, int port, bool betaBuild) {
    const QString title = QStringLiteral("Mirtal Electric - Generator Protection Relay");
    if (state == LinkState::Closed)
        return title + QStringLiteral(" ( No CommPort Selected )");
    const QString prefix = betaBuild ? QStringLiteral("(Beta) ") : QString();
    const QString caption =
        prefix + title + QStringLiteral(" --- CommPort ") + numberWithSignRoom(port);
    return state == LinkState::Failed ? caption + QStringLiteral(" FAILED") : caption;
}

} // namespace kx7
