#pragma once

// The CT and PT ratio dialogs: twins that differ only in their names, texts, store key and
// range. Text1 follows the editor's entry and commit rules (the shared entry state included);
// OK puts the committed ratio on the panel's button and in the store, Cancel changes nothing.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kx7 {

class EditorController;
struct FieldRule;

enum class RatioKind { CT, PT };

class RatioDialog : public QDialog {
    Q_OBJECT
public:
    // `ratioButton` is the panel's btnCTRatio or btnPTRatio; `mainWindow` the window the dialog
    // is centred on.
    RatioDialog(RatioKind kind, QPushButton* ratioButton, EditorController& editor,
                QWidget* mainWindow);

    [[nodiscard]] QLineEdit* text1() const { return m_text1; }

private:
    void enterText1();
    void accept() override;

    const struct RatioRow& m_row;
    QPushButton* m_ratioButton;
    EditorController& m_editor;
    QLineEdit* m_text1 = nullptr;
};

// Shows the dialog of `kind` modally, centred on `mainWindow`.
void showRatioDialog(RatioKind kind, QPushButton* ratioButton, EditorController& editor,
                     QWidget* mainWindow);

} // namespace kx7
