#pragma once

// The port selection: the "Comm Port" dialog with Comm 1 to Comm 4 (each showing the device it
// opens), and the Click of Communications > Open/Close that shows it or closes the link.

#include <QDialog>
#include <QPointer>
#include <array>
#include <functional>

class QRadioButton;

namespace kx7 {

class RelayLink;
struct Variant;

class CommunicationsDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kInitialized = 2; // the result after Initialize

    // Loading: placed from the main window's size, the current port selected. The build that
    // records the port at this point hands the selected port to `recordPort`.
    CommunicationsDialog(QWidget* mainWindow, int currentPort, const Variant& variant,
                         std::function<void(int)> recordPort);

    // Runs the open sequence with the selected port (0 when none) when Initialize is clicked.
    void setInitialize(std::function<void(int)> initialize) {
        m_initialize = std::move(initialize);
    }

    // 1 to 4, or 0 when no port is selected.
    [[nodiscard]] int selectedPort() const;

    // Escape: the dialog is left only through Initalize and Cancel.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build();
    void place(const QWidget* mainWindow);
    void initializeClicked();

    std::array<QRadioButton*, 4> m_optComm{};
    std::function<void(int)> m_initialize;
};

// Click handling of mnuCommOpenClose, and the dialog that stays loaded after Cancel.
class PortSelection : public QObject {
public:
    PortSelection(QWidget* mainWindow, RelayLink& link, std::function<void(int)> recordPort);
    ~PortSelection() override;

    // "&Open" shows the dialog; "&Close" with the port open runs the close sequence; any other
    // caption (letter case counts) does nothing.
    void openCloseClicked(const QString& caption);

    [[nodiscard]] CommunicationsDialog* dialog() const { return m_dialog; }

private:
    void showDialog();

    QWidget* m_mainWindow;
    RelayLink& m_link;
    std::function<void(int)> m_recordPort;
    QPointer<CommunicationsDialog> m_dialog;
};

} // namespace kx7
