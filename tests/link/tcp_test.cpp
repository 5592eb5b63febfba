// A relay behind a serial device server: Comm ports named tcp://HOST:PORT, the window against
// the simulator listening on TCP, a refused connection and a server that goes away mid-send.

#include "app/meterpanel.h"
#include "link/communicationsdialog.h"
#include "link/portdevice.h"
#include "relayfixtures.h"
#include "testhost.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QTabWidget>
#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

using namespace kx7;
using namespace kx7::test;

namespace {

// Port 0 is no fixed address: the simulator reports where it really listens through device(), and
// the tests take the address from there.
const QStringList kOnTcp{QStringLiteral("--tcp"), QStringLiteral("0")};

// The scheme is matched in any case, a bracketed IPv6 host comes back without its brackets, and
// the port must lie in 1 to 65535. The sign, the space and the twenty-digit number are rows
// because a lenient number parser could skip the first two and overflow on the last.
TEST(TcpAddress, takesAHostAndAPortFromOneToAllAndRefusesTheRest) {
    struct Case {
        const char* device;
        std::optional<std::pair<const char*, int>> address;
    };
    const Case cases[] = {
        {"tcp://127.0.0.1:4001", {{"127.0.0.1", 4001}}},
        {"TCP://relays.plant:1", {{"relays.plant", 1}}},
        {"tcp://[::1]:65535", {{"::1", 65535}}},
        {"tcp://host:0", std::nullopt},
        {"tcp://host:65536", std::nullopt},
        {"tcp://host:+80", std::nullopt},
        {"tcp://host: 80", std::nullopt},
        {"tcp://host:", std::nullopt},
        {"tcp://:4001", std::nullopt},
        {"tcp://host", std::nullopt},
        {"tcp://host/x:4001", std::nullopt},
        {"tcp://host:99999999999999999999", std::nullopt},
        {"/dev/ttyUSB0", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        const auto address = tcpAddress(QString::fromLatin1(c.device));
        // An assertion that ends the test, since the block below dereferences the expected
        // address: once both agree on having a value, a parsed address implies an expected one.
        ASSERT_EQ(address.has_value(), c.address.has_value());
        if (address) {
            EXPECT_EQ(address->host, QString::fromLatin1(c.address->first));
            EXPECT_EQ(address->port, c.address->second);
        }
    }
}

TEST(PortDevice, theStoresDeviceComesAfterTheEnvironmentAndBeforeTheAdapters) {
    struct Case {
        const char* name;
        const char* environment;
        const char* stored;
        const char* device;
    };
    const Case cases[] = {
        {"the environment first", "/dev/pts/7", "tcp://10.0.0.5:4001", "/dev/pts/7"},
        {"then the store", "", "tcp://10.0.0.5:4001", "tcp://10.0.0.5:4001"},
        {"then the adapter", "", "", "/dev/ttyUSB1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The environment, the store and the file check are passed in as functions, so the order
        // of the three sources is tested without touching the real machine. An empty string from
        // one source means "not set" and moves the search on to the next.
        const QString device = portDevice(
            2,
            [&](const QString& name) {
                // Answers to the exact name for port 2 and to nothing else, so a lookup under
                // another port's name would fall through to a later source and fail the row. The
                // store's key below works the same way.
                return name == u"KX7_COMM2" ? QString::fromLatin1(c.environment) : QString();
            },
            [&](const QString& key) {
                return key == u"Device2" ? QString::fromLatin1(c.stored) : QString();
            },
            [](const QString& path) { return path == u"/dev/ttyUSB1"; });
        EXPECT_EQ(device, QString::fromLatin1(c.device));
    }
}

// The real window, its menus and the Comm Port dialog, against a simulator on TCP.
class WindowOverTcp : public ::testing::Test {
protected:
    // Initialize on Comm 1 through the dialog; returns the device the dialog showed for it.
    QString initialize() {
        QString shown;
        // Registered before the menu action is triggered, so that it is in place when the dialog
        // appears. It writes to a local variable, so the dialog has to be dealt with before
        // trigger() returns.
        whenShown<CommunicationsDialog>([&shown](CommunicationsDialog* d) {
            shown = d->findChild<QLabel*>(QStringLiteral("lblCommDevice_0"))->text();
            QTest::mouseClick(d->findChild<QWidget*>(QStringLiteral("optComm_0")), Qt::LeftButton);
            QTest::mouseClick(d->findChild<QWidget*>(QStringLiteral("btnInitalize")),
                              Qt::LeftButton);
        });
        (*m_window)->menuAction(QStringLiteral("mnuCommOpenClose"))->trigger();
        return shown;
    }

    // Must run before window(), initialize() or trigger(), which all dereference m_window. A test
    // can therefore prepare the environment and the store's content first; the store text is that
    // of an INI file with a [CommPort] section.
    void startWindow(const QByteArray& store = {}) {
        m_window = std::make_unique<StartedWindow>(TocVariant(), store);
        window().show();
    }

    [[nodiscard]] MainWindow& window() const { return **m_window; }
    [[nodiscard]] bool settingsArrived() const { return relaySettingsArrived(window()); }
    void trigger(const char* action) {
        window().menuAction(QString::fromLatin1(action))->trigger();
    }

    // Declared before the window so that it is destroyed after it: a box shown while the window
    // closes still has its watcher.
    MessageBoxWatcher boxes;

private:
    std::unique_ptr<StartedWindow> m_window;
};

TEST_F(WindowOverTcp, logonSendGetAndMeteringWorkBehindADeviceServerNamedInTheStore) {
    SimulatedRelay relay(kOnTcp);
    ASSERT_TRUE(relay.device().startsWith(QStringLiteral("tcp://127.0.0.1:")))
        << relay.device().toStdString();
    qunsetenv("KX7_COMM1"); // the store's device, not one another test left in the environment
    // With KX7_COMM1 unset, the store is the next source asked, so the device the dialog shows
    // must have come from this line.
    startWindow("[CommPort]\r\nDevice1=" + relay.device().toLatin1() + "\r\n");

    EXPECT_EQ(initialize(), relay.device());
    ASSERT_TRUE(settingsArrived());
    EXPECT_TRUE(window().windowTitle().endsWith(QStringLiteral(" --- CommPort  1")));

    // Only the trip level changes, so the line expected on the wire is "UV = 1, 95, 110, 0", with
    // the relay's own reset level 110 still in third place.
    window().setFieldText(QStringLiteral("txtUVTripLevel"), QStringLiteral("95"));
    trigger("mnuCommSendToRelay");
    ASSERT_TRUE(waitUntil([&] { return boxes.titles().contains(u"Transmit Confirmed"); }, 20000))
        << boxes.titles().join(u',').toStdString();
    EXPECT_TRUE(relay.receivedTexts().contains(QStringLiteral("UV = 1, 95, 110, 0\r\n")));

    // 99 is never sent. When the field reads 95 again, the value can only have come back from the
    // relay, which proves the earlier send as well as this read.
    window().setFieldText(QStringLiteral("txtUVTripLevel"), QStringLiteral("99"));
    trigger("mnuCommGetFromRelay");
    ASSERT_TRUE(waitUntil(
        [&] { return window().fieldText(QStringLiteral("txtUVTripLevel")) == u"95"; }, 8000));

    trigger("mnuMeterStartViewMeteringData");
    ASSERT_TRUE(waitUntil(
        [&] { return relay.receivedTexts().contains(QStringLiteral("SNAPSHOT\r\n")); }, 8000));
    // The simulator's moving values: about 120 V between phases A and B.
    ASSERT_TRUE(waitUntil(
        [&] { return window().meterPanel().valueLabel(0)->text().startsWith(u"1"); }, 8000))
        << window().meterPanel().valueLabel(0)->text().toStdString();
    trigger("mnuMeterStartViewMeteringData"); // Disable Metering: back to the editor
    ASSERT_TRUE(waitUntil([&] { return window().tabMain()->isVisible(); }, 8000));
    // One box for the whole run: neither the read nor starting and stopping the metering may add
    // another.
    EXPECT_EQ(boxes.titles(), QStringList{QStringLiteral("Transmit Confirmed")});
}

TEST_F(WindowOverTcp, aRefusedConnectionOrABadAddressFailsLikeAMissingDevice) {
    // Listening first lets the system pick a free port; closing the server then leaves an address
    // that refuses connections.
    QTcpServer closed; // a port that was free a moment ago and has no listener now
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString refused = QStringLiteral("tcp://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    startWindow();
    // The second address has a port above 65535, so it is no valid TCP address at all, yet the
    // user must see the same result as for the refused one.
    for (const QString& device : {refused, QStringLiteral("tcp://127.0.0.1:70000")}) {
        SCOPED_TRACE(device.toStdString());
        // Emptied for each device, so that the wait below and the box at index 0 belong to this
        // attempt and not to the previous one.
        boxes.seen.clear();
        useDeviceForPort(1, device);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(initialize(), device);
        ASSERT_TRUE(waitUntil([&] { return !boxes.seen.empty(); }, 8000));
        // Refused at once; the connect bound (3 s) is for a server that never answers.
        EXPECT_LT(clock.elapsed(), 3000 + 5000);
        EXPECT_EQ(boxes.titles(), QStringList{QStringLiteral("Tlntoc32")});
        EXPECT_EQ(boxes.seen.at(0).text,
                  QStringLiteral("Port  1 is not responding, try another port selection."));
        EXPECT_TRUE(window().windowTitle().endsWith(QStringLiteral(" FAILED")));
    }
}

TEST(RelayLinkOverTcp, aServerKilledMidSendIsReportedOnceNamingItsAddress) {
    SimulatedSession s(kOnTcp);
    ASSERT_TRUE(s.ready());
    // Lines received during the logon are counted first, so "logon + 2" means two lines of the
    // send itself, whatever the logon took.
    const int logon = int(s.relay.received().size());
    // Killed once two settings lines have arrived, while the pass waits for more replies.
    QTimer killer;
    // The timer fires from the event loop, which runs while SendToRelay waits for a reply; that is
    // how the server can be killed in the middle of a call that has not returned. It stops itself
    // first, so the kill happens once.
    QObject::connect(&killer, &QTimer::timeout, [&] {
        if (int(s.relay.received().size()) >= logon + 2) {
            killer.stop();
            s.relay.kill();
        }
    });
    killer.start(5);

    s.rig.link.SendToRelay();
    // Closed on the loss: any further error the socket raised before has been handled.
    ASSERT_TRUE(waitUntil([&] { return !s.rig.link.isOpen(); }));
    // Lets events that are already queued run before the boxes are counted; a second report of the
    // same loss would otherwise turn up after the check.
    ASSERT_TRUE(postedEventsDelivered());

    const QStringList titles = s.rig.host.titles();
    EXPECT_EQ(titles.count(QStringLiteral("Communication Lost")), 1)
        << titles.join(u',').toStdString();
    // The loss of the port and the broken-off send are two separate messages, and the user gets
    // both.
    EXPECT_TRUE(titles.contains(QStringLiteral("Transmit Not Confirmed")));
    const auto lost = std::find_if(
        s.rig.host.messages.begin(), s.rig.host.messages.end(),
        [](const ShownMessage& m) { return m.title == QStringLiteral("Communication Lost"); });
    // Guards the dereference below: without the box the search returns end().
    ASSERT_NE(lost, s.rig.host.messages.end());
    // Compared up to "Error: " only, so the wording of the socket's error is left open while the
    // port number and the full TCP address are fixed.
    EXPECT_TRUE(lost->text.startsWith(QStringLiteral("Port  1 (") + s.relay.device() +
                                      QStringLiteral(") is no longer available.\r\nError: ")))
        << lost->text.toStdString();
    EXPECT_EQ(s.rig.host.state, LinkState::Closed);
    EXPECT_FALSE(s.rig.link.isOpen());
}

} // namespace
