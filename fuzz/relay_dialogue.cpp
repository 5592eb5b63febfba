// The relay dialogue fed an arbitrary byte stream in arbitrary pieces, in each state it receives
// in, against a host that only records. The pieces arrive from the event loop, so they also reach
// the handler inside the waits it runs itself (the banner's answer). The receive buffer must
// never pass its cap.
//
// Input: a build byte; a state byte (logon greeting, logon awaiting the settings, awaiting the
// echo of a line, metering, idle) whose high bits pick the line awaited; then pieces, each a
// length byte (low 6 bits + 1 bytes follow; 0xFF: the next piece 1024 times over) and its bytes.

#include "fuzzinput.h"
#include "link/relaylink.h"
#include "metering/meterdata.h"
#include "settings/record.h"
#include "settings/settingstext.h"
#include "support/recordinghost.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdlib>
#include <vector>

namespace kx7 {

struct RelayLinkFuzzAccess {
    static void awaitLogonGreeting(RelayLink& link) { link.m_logon = RelayLink::Logon::Greeting; }
    static void awaitLogonSettings(RelayLink& link) {
        link.m_logon = RelayLink::Logon::AwaitingSettings;
    }
    static void awaitEcho(RelayLink& link, int index) {
        link.AwaitingEcho = true;
        link.SendIndex = index;
    }
};

} // namespace kx7

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kx7;
    const Variant& variant = fuzz::variantOf(data, size);
    test::RecordingHost host(variant);
    host.code = QStringLiteral("CODE");
    host.onMeteringReply = [&variant](const QString& reply) {
        (void)DecodeMeterData(variant, reply, MeterInputs{});
    };
    QTimer delay;
    RelayLink link(host, &delay);
    const uint8_t state = size > 0 ? data[0] : 0;
    if (size > 0) {
        ++data;
        --size;
    }
    switch (state % 5) {
    case 0:
        RelayLinkFuzzAccess::awaitLogonGreeting(link);
        break;
    case 1:
        RelayLinkFuzzAccess::awaitLogonSettings(link);
        break;
    case 2:
        RelayLinkFuzzAccess::awaitEcho(link, (state / 5) % kSettableElements);
        break;
    case 3:
        host.metering = true;
        break;
    default:
        break;
    }

    std::vector<QByteArray> pieces;
    while (size > 0) {
        const bool repeated = data[0] == 0xFF && size > 1;
        if (repeated) {
            ++data;
            --size;
        }
        const size_t length = std::min<size_t>((data[0] & 0x3F) + 1, size - 1);
        QByteArray piece(reinterpret_cast<const char*>(data + 1), qsizetype(length));
        data += length + 1;
        size -= length + 1;
        pieces.push_back(repeated ? piece.repeated(1024) : piece);
    }

    // The dialogue's waits (300 and 500 ms) are cut to nothing: only their order matters here.
    QTimer hurry;
    hurry.setInterval(0);
    QObject::connect(&hurry, &QTimer::timeout, [&delay] {
        if (delay.isActive() && delay.interval() > 0)
            delay.start(0);
    });
    hurry.start();

    QEventLoop loop;
    size_t next = 0;
    QTimer feed;
    feed.setInterval(0);
    QObject::connect(&feed, &QTimer::timeout, [&] {
        if (link.receiveBuffer().size() > RelayLink::kReceiveBufferLimit)
            std::abort(); // the buffer passed its cap
        if (next == pieces.size())
            return loop.quit();
        link.port().receiveForTest(pieces[next++]);
    });
    feed.start();
    loop.exec();
    if (link.receiveBuffer().size() > RelayLink::kReceiveBufferLimit)
        std::abort();
    link.endAllWaits();
    return 0;
}
