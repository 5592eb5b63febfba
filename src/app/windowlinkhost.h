#pragma once

// The main window as the relay link sees it: the editor, the message boxes, the pointer, the
// caption and menus, the store's port record and programming code. Kept apart from the window
// so that mainwindow.cpp only wires things together.

#include "link/linkhost.h"

namespace kx7 {

class MainWindow;

class WindowLinkHost : public LinkHost {
public:
    explicit WindowLinkHost(MainWindow& window) : m_window(window) {}

    SettingsText& settings() override;
    SettingsRecord& record() override;
    void showMessage(const QString& title, const QString& text, MessageIcon icon) override;
    // Both are the window's one busy pointer: set once, and a reset of either clears it.
    void setBusy(bool busy) override;
    void setScreenBusy(bool busy) override;
    void SetElementAvailable(const QString& name, bool available) override;
    void recordPort(int port) override;
    [[nodiscard]] QString programmingCode() const override;
    void setLinkState(LinkState state, int port) override;
    void setSendInProgress(bool running) override;
    void showSettingsEditor() override;
    [[nodiscard]] bool meteringActive() const override;
    [[nodiscard]] bool ignoresTerminationNotice() const override;
    void meteringReply(const QString& reply) override;
    [[nodiscard]] SettingsJournal* journal() override;

private:
    MainWindow& m_window;
};

} // namespace kx7
