#pragma once

// A fresh, empty config folder per test (the store lives there), and main windows started the
// way the program starts them, with a short splash and a terminator that keeps the test alive.

#include "app/mainwindow.h"
#include "store/inistore.h"
#include "support/startedwindow.h"
#include "support/testenv.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

#include <QFile>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace kx7::test {

// While alive, files this process writes cannot grow past `bytes`: a write fails part way, as
// on a full disk, and as root too (permissions do not stop root).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit small = m_saved;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, SIG_DFL);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved{};
};

// Answers the next file dialog as a user would: goes to the file's folder, types its name and
// presses the button. `confirmOverwrite` stands for the user's yes to the overwrite question.
inline void answerNextFileDialog(const QString& file, bool confirmOverwrite = false) {
    whenShown<QFileDialog>([file, confirmOverwrite](QFileDialog* d) {
        d->setDirectory(QFileInfo(file).absolutePath());
        d->findChild<QLineEdit*>("fileNameEdit")->setText(QFileInfo(file).fileName());
        QDialog* dialog = d; // accept() checks like the button; done() is past the question
        confirmOverwrite ? dialog->done(QDialog::Accepted) : dialog->accept();
    });
}
// While alive, file access is checked as for an unprivileged user: root ignores permission bits,
// so a test run as root acts as `nobody` (65534) for that time. Run as any other user, the
// process is unprivileged already and nothing changes.
class UnprivilegedUser {
public:
    static constexpr uid_t kNobody = 65534;
    UnprivilegedUser() : m_switched(::geteuid() == 0) {
        if (m_switched)
            m_switched = ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0;
    }
    ~UnprivilegedUser() {
        if (m_switched && ::seteuid(0) == 0)
            (void)::setegid(0);
    }
    UnprivilegedUser(const UnprivilegedUser&) = delete;
    UnprivilegedUser& operator=(const UnprivilegedUser&) = delete;
    // Gives a file or folder to that user (as root), so the user's own permission bits apply.
    static bool own(const QString& path) {
        return ::geteuid() != 0 ||
               ::lchown(QFile::encodeName(path).constData(), kNobody, kNobody) == 0;
    }
    [[nodiscard]] static bool unprivileged() { return ::geteuid() != 0; }

private:
    bool m_switched;
};

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_config.isValid());
        m_config.use();
    }

    // Constructed only: the start-up sequence has not run.
    std::unique_ptr<MainWindow> makeWindow(const Variant& variant) {
        return newMainWindow(variant, MainWindowOptions{kShortSplashMs},
                             [this](int code) { terminatedWith = code; });
    }

    std::unique_ptr<MainWindow> startWindow(const Variant& variant) {
        auto window = makeWindow(variant);
        window->startUp();
        return window;
    }

    [[nodiscard]] QByteArray storeBytes() const {
        QFile file(IniFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void writeStore(const QByteArray& bytes) const {
        QFile file(IniFilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    [[nodiscard]] QString configPath() const { return m_config.path(); }

    int terminatedWith = -1;

private:
    ConfigFolder m_config;
};

} // namespace kx7::test
