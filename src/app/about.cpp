/*
 * Shows a fixed-size dialog in which a logo and the OK button hang on painted lines and move up
 * and down in opposite directions. The constructor builds the widgets and a stopped timer; showing
 * the dialog fills two labels and starts the timer, and closing stops it. Each tick advances the
 * swing state, moves both widgets to match and asks for a repaint, which draws the lines from the
 * same state. Positions are kept in twips and turned into pixels with the dpi read at
 * construction.
 */
#include "about.h"

#include "logo.h"
#include "twips.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace kx7 {
namespace {

// Twips from the dialog's left edge. Each line's x lies within the widget it meets: 600 in the
// picture (375 to 855), 6600 in the button (6300 to 6990).
constexpr int kLine1X = 600;
constexpr int kLine2X = 6600;
constexpr int kPictureLeft = 375;
constexpr int kButtonLeft = 6300;

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Keeps QLabel from detecting markup, so the caller's version text appears literally.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// Only logoTop decides when to turn. The button travels at other rates (75 up against the logo's
// 60 down, 66 down against its 70 up), so the turning step sets both to their exact ends, removing
// overshoot and drift.
void AboutSwing::step() {
    if (phase == 1) {
        if (logoTop < kLower) {
            logoTop += 60;
            buttonTop -= 75;
        } else {
            buttonTop = kUpper;
            logoTop = kLower;
            phase = 2;
        }
        return;
    }
    if (logoTop > kUpper) {
        logoTop -= 70;
        buttonTop += 66;
    } else {
        phase = 1;
        logoTop = kUpper;
        buttonTop = kLower;
    }
}

AboutBox::AboutBox(const QString& versionText, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_versionText(versionText), m_dpi(logicalDpiX()) {
    setObjectName(QStringLiteral("About"));
    setWindowTitle(QStringLiteral("KX7 Generator Protection Relay"));
    setFixedSize(twipsSize(7200, 3360, m_dpi));

    QWidget* frame = buildFrame();
    frame->setGeometry(twipsRect(1140, 120, 4980, 3090, m_dpi));

    m_picture1 = new LogoWidget(this);
    m_picture1->setObjectName(QStringLiteral("Picture1"));
    m_picture1->resize(twipsSize(480, 480, m_dpi));

    m_command3d1 = new QPushButton(QStringLiteral("&OK"), this);
    m_command3d1->setObjectName(QStringLiteral("Command3d1"));
    m_command3d1->resize(twipsSize(690, 390, m_dpi));
    m_command3d1->setDefault(true);
    connect(m_command3d1, &QPushButton::clicked, this, &QDialog::accept);

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(50);
    connect(m_timer1, &QTimer::timeout, this, &AboutBox::swingStep);
    // Gives both widgets their starting places; otherwise they would sit in the top left corner
    // until the first tick.
    placeSwinging();
}

QWidget* AboutBox::buildFrame() {
    auto* frame = new QGroupBox(QStringLiteral(" Mirtal Electric "), this);
    auto* layout = new QVBoxLayout(frame);
    auto* versionRow = new QHBoxLayout;
    versionRow->setSpacing(0);
    versionRow->addWidget(plainLabel(QStringLiteral("Version "), frame));
    m_lblAboutVersion = plainLabel(QString(), frame);
    m_lblAboutVersion->setObjectName(QStringLiteral("lblAboutVersion"));
    versionRow->addWidget(m_lblAboutVersion);
    versionRow->addStretch();
    layout->addLayout(versionRow);

    auto* contact = plainLabel(
        QStringLiteral("For information concerning this product, please contact:"), frame);
    contact->setWordWrap(true);
    layout->addWidget(contact);
    auto* company = plainLabel(QStringLiteral("Mirtal Electric Company"), frame);
    QFont bold = company->font();
    bold.setBold(true);
    company->setFont(bold);
    layout->addWidget(company);
    layout->addWidget(plainLabel(QStringLiteral("Protection and Control Products"), frame));
    layout->addWidget(
        plainLabel(QStringLiteral("Your Mirtal Electric sales representative"), frame));
    auto* notice =
        plainLabel(QStringLiteral("\u00a9 Mirtal Electric Company. All rights reserved."), frame);
    notice->setWordWrap(true);
    layout->addWidget(notice);
    layout->addStretch();
    m_lblPartNumber = plainLabel(QString(), frame);
    m_lblPartNumber->setObjectName(QStringLiteral("lblPartNumber"));
    layout->addWidget(m_lblPartNumber);
    return frame;
}

void AboutBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (QWidget* owner = parentWidget()) {
        const QRect area = owner->frameGeometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    // Only the direction is reset: a dialog shown again goes on from the tops it was closed with,
    // the logo moving down.
    m_swing.phase = 1;
    m_timer1->start();
    m_lblAboutVersion->setText(m_versionText);
    m_lblPartNumber->setText(QStringLiteral("Refer to product number : 9 5160 00 013"));
}

// OK and Escape both end here, through accept and reject, so a closed dialog runs no more ticks.
void AboutBox::done(int result) {
    m_timer1->stop();
    QDialog::done(result);
}

void AboutBox::swingStep() {
    m_swing.step();
    placeSwinging();
    // The lines are the dialog's own painting, so moving the child widgets alone would not redraw
    // them at their new length.
    update();
}

void AboutBox::placeSwinging() {
    m_picture1->move(twipsToPixels(kPictureLeft, m_dpi), twipsToPixels(m_swing.logoTop, m_dpi));
    m_command3d1->move(twipsToPixels(kButtonLeft, m_dpi), twipsToPixels(m_swing.buttonTop, m_dpi));
}

void AboutBox::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    // The strings the logo and the button hang on, from the top edge down to each one's top.
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
    const auto string = [&](int x, int top) {
        if (top > 0)
            painter.drawLine(twipsToPixels(x, m_dpi), 0, twipsToPixels(x, m_dpi),
                             twipsToPixels(top, m_dpi));
    };
    string(kLine1X, m_swing.logoTop);
    string(kLine2X, m_swing.buttonTop);
}

} // namespace kx7
