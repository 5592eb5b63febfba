#pragma once

// A host for the relay dialogue with no window behind it: the editor is a settings record in
// memory, and every call the link makes is recorded for the test (or the fuzz target) to look
// at. Boxes are taken as closed at once.

#include "link/linkdefaults.h"
#include "link/linkhost.h"
#include "settings/record.h"
#include "settings/settingstext.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <vector>

namespace kx7::test {

class RecordingHost : public LinkHost {
public:
    struct Message {
        QString title;
        QString text;
        MessageIcon icon;
    };

    explicit RecordingHost(const Variant& variant) : m_settings(variant) {
        LoadDefaultSettings(m_settings);
    }

    SettingsText& settings() override { return m_settings; }
    SettingsRecord& record() override { return m_record; }
    void showMessage(const QString& title, const QString& text, MessageIcon icon) override {
        messages.push_back({title, text, icon});
    }
    void setBusy(bool on) override { busy = on; }
    void setScreenBusy(bool on) override { screenBusy = on; }
    void SetElementAvailable(const QString& name, bool available) override {
        availability[name] = available;
    }
    void recordPort(int port) override { recordedPorts << port; }
    [[nodiscard]] QString programmingCode() const override { return code; }
    void setLinkState(LinkState linkState, int) override { state = linkState; }
    void setSendInProgress(bool running) override { sendInProgress << running; }
    void showSettingsEditor() override { metering = false; }
    [[nodiscard]] bool meteringActive() const override { return metering; }
    void meteringReply(const QString& reply) override {
        meterReplies << reply;
        if (onMeteringReply)
            onMeteringReply(reply);
    }

    [[nodiscard]] QStringList titles() const {
        QStringList all;
        for (const Message& m : messages)
            all << m.title;
        return all;
    }

    QString code = QString::fromLatin1(kDefaultProgrammingCode);
    bool metering = false;
    bool busy = false;
    bool screenBusy = false;
    LinkState state = LinkState::Closed;
    std::vector<Message> messages;
    std::map<QString, bool> availability;
    QList<int> recordedPorts;
    QList<bool> sendInProgress;
    QStringList meterReplies;
    std::function<void(const QString&)> onMeteringReply;

private:
    SettingsText m_settings;
    MemoryRecord m_record;
};

} // namespace kx7::test
