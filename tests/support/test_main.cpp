// GoogleTest main for every test binary: a QApplication exists (widgets and timers need one),
// and the locale decimal separator is a comma unless the environment says otherwise.
//
// Two bounds keep a stuck wait from hanging the run until CI's time-out, each ending with a
// failure that names what was stuck: a modal window that nothing closes (a message box no watcher
// was there for) is reported and closed after a while, and a test that does not end at all ends
// the binary with its name.

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Far beyond any modal window a test keeps open on purpose, also on a loaded machine.
constexpr std::chrono::seconds kModalBound{60};
// Far beyond the longest test on a loaded machine, and well within ctest's time-out.
constexpr std::chrono::seconds kTestBound{400};

// Runs on the main thread from whichever event loop is running, nested modal loops included.
class ModalWatch : public QObject {
public:
    ModalWatch() {
        connect(&m_timer, &QTimer::timeout, this, &ModalWatch::check);
        m_timer.start(1000);
    }

private:
    void check() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != m_modal) {
            m_modal = modal;
            m_since = Clock::now();
            return;
        }
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (!dialog || Clock::now() - m_since < kModalBound)
            return;
        const auto* box = qobject_cast<QMessageBox*>(dialog);
        ADD_FAILURE() << "a modal window stayed open for " << kModalBound.count()
                      << " s and was closed: " << dialog->metaObject()->className() << " \""
                      << dialog->windowTitle().toStdString() << "\""
                      << (box ? " \"" + box->text().toStdString() + "\"" : std::string());
        m_modal = nullptr;
        dialog->reject();
    }

    QTimer m_timer;
    QPointer<QWidget> m_modal;
    Clock::time_point m_since = Clock::now();
};

// Watches each test from another thread, so a test stuck outside any event loop is seen too.
class TestDeadline : public ::testing::EmptyTestEventListener {
public:
    TestDeadline() : m_thread([this] { watch(); }) {}
    ~TestDeadline() override {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void OnTestStart(const ::testing::TestInfo& info) override {
        const std::lock_guard lock(m_mutex);
        m_name = std::string(info.test_suite_name()) + "." + info.name();
        m_deadline = Clock::now() + kTestBound;
        m_running = true;
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        const std::lock_guard lock(m_mutex);
        m_running = false;
    }

private:
    void watch() {
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            if (m_running && Clock::now() >= m_deadline) {
                std::fprintf(stderr,
                             "[  FAILED  ] %s did not end within %lld s: a wait without a bound\n",
                             m_name.c_str(), static_cast<long long>(kTestBound.count()));
                std::fflush(stderr);
                std::_Exit(1);
            }
            m_wake.wait_for(lock, std::chrono::seconds(1));
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::string m_name;
    Clock::time_point m_deadline;
    bool m_running = false;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace

int main(int argc, char** argv) {
    // A home of the run's own, emptied at the end: what a test or a program it starts writes never
    // lands in the user's folders, and a store, library or font setting already there changes no
    // outcome. The XDG folders then default to places under it.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/kx7-test-home-XXXXXX"));
    if (!home.isValid()) {
        std::fprintf(stderr, "no temporary home folder could be made\n");
        return 1;
    }
    qputenv("HOME", home.path().toLocal8Bit());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                             "KX7_LIBRARY_SERVER", "KX7_SPLASH_TIMESTAMP"})
        qunsetenv(name);
    // Nor does a port the user pointed somewhere: the tests point their own.
    for (int port = 1; port <= 99; ++port)
        qunsetenv(QByteArray("KX7_COMM" + QByteArray::number(port)).constData());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("LC_ALL"))
        qputenv("LC_ALL", "de_DE.UTF-8");
    QApplication app(argc, argv); // sets the C library locale from the environment
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new TestDeadline);
    ModalWatch modalWatch;
    return RUN_ALL_TESTS();
}
