#pragma once

// Main windows for the tests, made the way the program makes them: a short splash, a store in a
// fresh, empty config folder, and a terminator that only records the exit code, so the test
// lives on. Header-only: the tests that start windows link the application library already.

#include "app/mainwindow.h"
#include "store/inistore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace kx7::test {

// The splash of the tests' windows, in milliseconds.
inline constexpr int kShortSplashMs = 20;

// A fresh, empty config folder made the current one ($XDG_CONFIG_HOME): the store lives there.
class ConfigFolder {
public:
    ConfigFolder() { use(); }
    void use() const { qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit()); }
    [[nodiscard]] bool isValid() const { return m_dir.isValid(); }
    [[nodiscard]] QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// A main window constructed with a terminator that hands the exit code to `terminated`; the
// start-up sequence has not run.
inline std::unique_ptr<MainWindow> newMainWindow(const Variant& variant, MainWindowOptions options,
                                                 std::function<void(int)> terminated) {
    auto window = std::make_unique<MainWindow>(variant, options);
    window->setTerminator(std::move(terminated));
    return window;
}

// A main window started in its own config folder, which also holds the program's data folder
// ($XDG_DATA_HOME: as-found copies and the transfer record).
class StartedWindow {
public:
    // `store` is the store file's content before start-up (none when empty).
    explicit StartedWindow(const Variant& variant, const QByteArray& store = {},
                           MainWindowOptions options = MainWindowOptions{kShortSplashMs}) {
        qputenv("XDG_DATA_HOME",
                QDir(m_config.path()).filePath(QStringLiteral("data")).toLocal8Bit());
        if (!store.isEmpty()) {
            QFile file(IniFilePath());
            if (file.open(QIODevice::WriteOnly))
                file.write(store);
        }
        m_window = newMainWindow(variant, options, [this](int code) { m_terminatedWith = code; });
        m_window->startUp();
    }
    StartedWindow(const StartedWindow&) = delete;
    StartedWindow& operator=(const StartedWindow&) = delete;

    [[nodiscard]] MainWindow& operator*() const { return *m_window; }
    [[nodiscard]] MainWindow* operator->() const { return m_window.get(); }
    [[nodiscard]] const ConfigFolder& config() const { return m_config; }
    // $XDG_DATA_HOME/<program> of this window: as-found copies and the transfer record.
    [[nodiscard]] QString dataFolder() const {
        return QDir(m_config.path())
            .filePath(QStringLiteral("data/") + m_window->variant().programName);
    }
    // A value of this window's store.
    [[nodiscard]] QString storeValue(const char* section, const char* key) const {
        m_config.use();
        return ReadIniValue(QString::fromLatin1(section), QString::fromLatin1(key));
    }
    [[nodiscard]] int terminatedWith() const { return m_terminatedWith; }

private:
    ConfigFolder m_config;
    int m_terminatedWith = -1;
    std::unique_ptr<MainWindow> m_window;
};

} // namespace kx7::test
