#pragma once

// The About box: maker and version in a frame, with the logo and the OK button hanging on
// strings from the top edge and swinging past each other until the box is closed.

#include <QDialog>

class QLabel;
class QPushButton;
class QTimer;

namespace kx7 {

class LogoWidget;

// The swing, in twips: the logo travels down to the lower turning point while the button
// rises, then both jump to their far ends and travel back.
struct AboutSwing {
    static constexpr int kUpper = -480;
    static constexpr int kLower = 2560;
    int phase = 1;
    int logoTop = 120;
    int buttonTop = 2640;

    void step();
};

class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(const QString& versionText, QWidget* parent = nullptr);

    [[nodiscard]] const AboutSwing& swing() const { return m_swing; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void done(int result) override;

private:
    QWidget* buildFrame();
    void swingStep();
    void placeSwinging();

    QString m_versionText;
    double m_dpi;
    AboutSwing m_swing;
    LogoWidget* m_picture1 = nullptr;
    QPushButton* m_command3d1 = nullptr;
    QLabel* m_lblAboutVersion = nullptr;
    QLabel* m_lblPartNumber = nullptr;
    QTimer* m_timer1 = nullptr;
};

} // namespace kx7
