#pragma once

// The splash window shown while the program starts: logo, product title, version and notice,
// centred on the screen, closed by its own timer.

#include <QDialog>

class QLabel;
class QTimer;

namespace kx7 {

class Splash : public QDialog {
    Q_OBJECT
public:
    // The program shows it for 5000 ms; tests pass a shorter time.
    explicit Splash(const QString& versionText, int durationMs = 5000, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QTimer* m_splashTimer = nullptr;
    QLabel* m_lblAboutVersion = nullptr;
};

} // namespace kx7
