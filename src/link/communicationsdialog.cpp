#include "communicationsdialog.h"

#include "portdevice.h"
#include "relaylink.h"
#include "variants/variant.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kx7 {
namespace {

constexpr int kWidthTwips = 2355;
constexpr int kHeightTwips = 3090;

int twipsToPixels(int twips, const QWidget* widget) {
    return twips * widget->logicalDpiX() / 1440; // 15 twips to a pixel at 96 dpi
}

} // namespace

CommunicationsDialog::CommunicationsDialog(QWidget* mainWindow, int currentPort,
                                           const Variant& variant,
                                           std::function<void(int)> recordPort)
    : QDialog(mainWindow, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("Communications"));
    setWindowTitle(QStringLiteral("Comm Port"));
    setModal(true);
    build();
    for (int index = 0; index < 4; ++index) {
        if (currentPort != index + 1)
            continue;
        m_optComm[std::size_t(index)]->setChecked(true);
        if (variant.portRecordedAtDialogLoad && recordPort)
            recordPort(index + 1);
    }
    place(mainWindow);
}

void CommunicationsDialog::build() {
    auto* frame = new QGroupBox(QStringLiteral(" Comm Port "), this);
    frame->setObjectName(QStringLiteral("Frame1"));
    auto* ports = new QGridLayout(frame);
    for (int index = 0; index < 4; ++index) {
        auto* option = new QRadioButton(QStringLiteral("Comm %1").arg(index + 1), frame);
        option->setObjectName(QStringLiteral("optComm_%1").arg(index));
        // Beside each port, the device it opens (KX7_COMM<N>, else ttyUSB, else ttyS), marked
        // when this user may not open it.
        auto* device = new QLabel(portDeviceCaption(portDevice(index + 1)), frame);
        device->setObjectName(QStringLiteral("lblCommDevice_%1").arg(index));
        device->setTextFormat(Qt::PlainText);
        device->setEnabled(false);
        ports->addWidget(option, index, 0);
        ports->addWidget(device, index, 1);
        m_optComm[std::size_t(index)] = option;
    }

    auto* initialize = new QPushButton(QStringLiteral("&Initalize"), this);
    initialize->setObjectName(QStringLiteral("btnInitalize"));
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    // No default button: Return opens no port. A focused button still takes Space.
    for (QPushButton* button : {initialize, cancel}) {
        button->setDefault(false);
        button->setAutoDefault(false);
    }
    connect(initialize, &QPushButton::clicked, this, &CommunicationsDialog::initializeClicked);
    // Cancel only hides it: it stays loaded with the user's choice.
    connect(cancel, &QPushButton::clicked, this, [this] { QDialog::reject(); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(initialize);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addLayout(buttons);
    // The form's size, widened where the device names need it.
    setFixedSize(sizeHint().expandedTo(
        QSize(twipsToPixels(kWidthTwips, this), twipsToPixels(kHeightTwips, this))));
}

void CommunicationsDialog::place(const QWidget* mainWindow) {
    if (!mainWindow)
        return;
    // Centred on the main window's size, counted from the screen origin: the window's own
    // position is not added.
    move((mainWindow->width() - width()) / 2, (mainWindow->height() - height()) / 2);
}

int CommunicationsDialog::selectedPort() const {
    for (int index = 0; index < 4; ++index) {
        if (m_optComm[std::size_t(index)]->isChecked())
            return index + 1;
    }
    return 0;
}

void CommunicationsDialog::initializeClicked() {
    if (m_initialize)
        m_initialize(selectedPort());
    done(kInitialized);
}

void CommunicationsDialog::closeEvent(QCloseEvent* event) {
    event->ignore(); // left only through its two buttons
}

void CommunicationsDialog::reject() {
    // Escape lands here; like the window's close box it does not leave the dialog.
}

PortSelection::PortSelection(QWidget* mainWindow, RelayLink& link,
                             std::function<void(int)> recordPort)
    : QObject(mainWindow), m_mainWindow(mainWindow), m_link(link),
      m_recordPort(std::move(recordPort)) {}

PortSelection::~PortSelection() {
    delete m_dialog;
}

void PortSelection::openCloseClicked(const QString& caption) {
    if (caption == QStringLiteral("&Open"))
        showDialog();
    else if (caption == QStringLiteral("&Close") && m_link.isOpen())
        m_link.closeLink();
}

void PortSelection::showDialog() {
    if (!m_dialog) { // loaded on its first showing and after Initialize unloaded it
        m_dialog = new CommunicationsDialog(m_mainWindow, m_link.port().portNumber(),
                                            m_link.variant(), m_recordPort);
        m_dialog->setInitialize([this](int port) { m_link.openLink(port); });
    }
    if (m_dialog->exec() == CommunicationsDialog::kInitialized)
        delete m_dialog;
}

} // namespace kx7
