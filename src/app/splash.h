#pragma once

// The splash window shown while the program starts: logo, product title, version and notice,
// centred on the screen, closed by its own timer.

#include <QDialog>

class QLabel;
class QTimer;

namespace kx7 {

struct SplashPicture;

class Splash : public QDialog {
    Q_OBJECT
public:
    // The program shows it for 5000 ms; tests pass a shorter time. A `picture` drawn ahead for
    // the same splash is shown at the first paint where it was drawn under the same conditions.
    explicit Splash(const QString& versionText, int durationMs = 5000, QWidget* parent = nullptr,
                    const SplashPicture* picture = nullptr);

    // Shows the splash modally until its timer closes it. Unlike QDialog::exec(), it also returns
    // when the timer fires while show() is still running, before any event loop is entered.
    // After showAndPaint() it only waits for the rest of the splash's time.
    int exec() override;
    // Shows the splash and returns once it has been drawn (or after `boundMs`), so it stands on
    // the screen while the program builds the rest; its time runs from here.
    void showAndPaint(int boundMs = 500);

    // Whether the next paint shows the picture drawn ahead rather than the live widgets.
    [[nodiscard]] bool showsPicture() const { return m_picture != nullptr; }

signals:
    void firstPainted();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void drawLive();

    const SplashPicture* m_picture = nullptr;
    QTimer* m_splashTimer = nullptr;
    bool m_timedOut = false;
    bool m_painted = false;
    bool m_shownEarly = false;
    QLabel* m_lblAboutVersion = nullptr;
};

} // namespace kx7
