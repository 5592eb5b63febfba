// kx7-timing-minimal: the yardstick for the program's start. The least a Qt Widgets program does
// to show one window; with KX7_SPLASH_TIMESTAMP set it prints the moment of its first paint on
// the monotonic clock, in the same words as the program's splash, so kx7-timing times both alike.

#include <QApplication>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <utility>

namespace {

class Window : public QWidget {
protected:
    void paintEvent(QPaintEvent* event) override {
        QWidget::paintEvent(event);
        if (std::exchange(m_painted, true) || !qEnvironmentVariableIsSet("KX7_SPLASH_TIMESTAMP"))
            return;
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        std::fprintf(stderr, "kx7: splash shown at %lld ns\n",
                     static_cast<long long>(std::chrono::nanoseconds(now).count()));
        std::fflush(stderr);
    }

private:
    bool m_painted = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Window window;
    window.resize(500, 240); // about the splash's size
    window.show();
    return app.exec();
}
