#pragma once

// A link host without widgets for the timing tool and the receive benchmark: the settings and a
// record in memory; boxes are noted (and printed when `printMessages`), never shown; metering
// replies are decoded as the panel would decode them.

#include "link/linkdefaults.h"
#include "link/linkhost.h"
#include "metering/meterdata.h"
#include "settings/record.h"
#include "settings/settingstext.h"

#include <QString>
#include <chrono>
#include <cstdio>
#include <optional>

namespace kx7 {

class ConsoleHost : public LinkHost {
public:
    using Clock = std::chrono::steady_clock;

    explicit ConsoleHost(const Variant& variant) : m_settings(variant) {
        LoadDefaultSettings(m_settings);
    }
    SettingsText& settings() override { return m_settings; }
    SettingsRecord& record() override { return m_record; }
    void showMessage(const QString& title, const QString& text, MessageIcon) override {
        lastMessage = title;
        messageAt = Clock::now();
        ++messages;
        if (printMessages && title != QStringLiteral("Transmit Confirmed"))
            std::fprintf(stderr, "the link said \"%s\": %s\n", qPrintable(title),
                         qPrintable(QString(text).replace(QStringLiteral("\r\n"), u" "_qs)));
    }
    void setBusy(bool) override {}
    void setScreenBusy(bool) override {}
    void SetElementAvailable(const QString&, bool) override {}
    void recordPort(int) override {}
    [[nodiscard]] QString programmingCode() const override {
        return QString::fromLatin1(kDefaultProgrammingCode);
    }
    void setLinkState(LinkState state, int) override {
        if (state == LinkState::Open && !openAt)
            openAt = Clock::now();
        linkState = state;
    }
    void setSendInProgress(bool) override {}
    void showSettingsEditor() override { metering = false; }
    [[nodiscard]] bool meteringActive() const override { return metering; }
    void meteringReply(const QString& reply) override {
        meterDisplay = DecodeMeterData(*m_settings.variant, reply, MeterInputs{});
    }

    bool printMessages = false;
    bool metering = false;
    LinkState linkState = LinkState::Closed;
    std::optional<Clock::time_point> openAt; // when the first logon ended
    QString lastMessage;
    Clock::time_point messageAt;
    int messages = 0;
    MeterDisplay meterDisplay;

private:
    SettingsText m_settings;
    MemoryRecord m_record;
};

} // namespace kx7
