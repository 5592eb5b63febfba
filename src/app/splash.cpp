#include "splash.h"

#include "logo.h"
#include "splashpicture.h"
#include "twips.h"

#include <QEventLoop>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <utility>

namespace kx7 {
namespace {

QLabel* whiteLabel(const QString& text, QWidget* parent, int pointSize, bool bold = false,
                   bool italic = false) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSize(pointSize);
    font.setBold(bold);
    font.setItalic(italic);
    label->setFont(font);
    // A palette, not a style sheet: a style sheet's style costs the splash time before it shows.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    return label;
}

} // namespace

Splash::Splash(const QString& versionText, int durationMs, QWidget* parent,
               const SplashPicture* picture)
    : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("Splash"));
    setModal(true);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x12, 0x3c, 0x8c));
    setPalette(pal);
    const double dpi = logicalDpiX();
    setFixedSize(twipsSize(7500, 3600, dpi));

    auto* logo = new LogoWidget(this);
    logo->setObjectName(QStringLiteral("Picture1"));
    logo->setFixedSize(twipsSize(1440, 1440, dpi));

    auto* title = whiteLabel(QStringLiteral("Mirtal Electric KX7 Generator Protection Relay"), this,
                             18, true, true);
    title->setWordWrap(true);
    m_lblAboutVersion = whiteLabel(versionText, this, 11, true);
    m_lblAboutVersion->setObjectName(QStringLiteral("lblAboutVersion"));
    auto* notice = whiteLabel(
        QStringLiteral("Copyright \u00a9 Mirtal Electric Company. All rights reserved."), this, 8);

    auto* versionRow = new QHBoxLayout;
    versionRow->setSpacing(0);
    versionRow->addWidget(whiteLabel(QStringLiteral("Version "), this, 11, true));
    versionRow->addWidget(m_lblAboutVersion);
    versionRow->addStretch();

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(twipsToPixels(300, dpi), twipsToPixels(300, dpi),
                             twipsToPixels(300, dpi), twipsToPixels(240, dpi));
    grid->setHorizontalSpacing(twipsToPixels(300, dpi));
    grid->addWidget(logo, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(title, 0, 1);
    grid->addLayout(versionRow, 1, 1);
    grid->addWidget(notice, 2, 0, 1, 2, Qt::AlignBottom);
    grid->setRowStretch(2, 1);

    m_splashTimer = new QTimer(this);
    m_splashTimer->setObjectName(QStringLiteral("SplashTimer"));
    m_splashTimer->setInterval(durationMs);
    m_splashTimer->setTimerType(Qt::PreciseTimer); // a coarse timer may close it 5% early
    connect(m_splashTimer, &QTimer::timeout, this, [this] {
        m_splashTimer->stop();
        m_timedOut = true;
        accept();
    });

    if (picture && splashDrawnWith(*this) == QString::fromUtf8(picture->drawnWith) &&
        pictureFits(*picture))
        m_picture = picture;
    // The picture shows the children until the first paint is done; then they are drawn live.
    if (m_picture) {
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            child->hide();
    }
}

void Splash::drawLive() {
    if (!m_picture)
        return;
    m_picture = nullptr;
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->show();
    update(); // all of it, so a picture that is not quite what the live splash draws is gone
}

int Splash::exec() {
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    if (!std::exchange(m_shownEarly, false)) {
        m_timedOut = false;
        show();
    }
    // The window system may run events inside show(); with a short time the timer can already
    // have closed the splash, and a loop entered now would never be ended.
    if (!m_timedOut && isVisible())
        loop.exec(QEventLoop::DialogExec);
    return result();
}

void Splash::showAndPaint(int boundMs) {
    m_shownEarly = true;
    m_timedOut = false;
    show();
    // The window system asks for the first paint once the window is mapped.
    QEventLoop loop;
    QTimer bound;
    bound.setSingleShot(true);
    connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &Splash::firstPainted, &loop, &QEventLoop::quit);
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    bound.start(boundMs);
    if (!m_painted && !m_timedOut && isVisible())
        loop.exec();
}

void Splash::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (const QScreen* s = screen()) {
        const QRect area = s->geometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    if (devicePixelRatioF() != 1.0)
        drawLive(); // the picture has one pixel to a device pixel; this screen has more
    m_splashTimer->start();
}

void Splash::paintEvent(QPaintEvent* event) {
    if (m_picture) {
        QPainter painter(this);
        drawPicture(painter, *m_picture);
    } else {
        QDialog::paintEvent(event);
    }
    // Opt-in for the timing tool: the moment the splash is first drawn, on the monotonic clock
    // (steady_clock), so a parent can time the start without changing what the program does.
    if (std::exchange(m_painted, true))
        return;
    if (m_picture)
        QMetaObject::invokeMethod(this, &Splash::drawLive, Qt::QueuedConnection);
    emit firstPainted();
    if (!qEnvironmentVariableIsSet("KX7_SPLASH_TIMESTAMP"))
        return;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::fprintf(stderr, "kx7: splash shown at %lld ns\n",
                 static_cast<long long>(std::chrono::nanoseconds(now).count()));
    std::fflush(stderr);
}

} // namespace kx7
