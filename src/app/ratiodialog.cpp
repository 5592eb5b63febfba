#include "ratiodialog.h"

#include "editor/editorcontroller.h"
#include "editor/numericbox.h"
#include "settings/numbers.h"
#include "settings/textutil.h"
#include "store/inistore.h"
#include "twips.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kx7 {

struct RatioRow {
    const char* objectName;
    const char* caption;
    const char* prompt;
    const char* section; // store section; the key is "Ratio"
    const FieldRule& (*rule)();
};

namespace {

const RatioRow kRows[] = {
    {"CTRatio", "CT Ratio", "Enter the CT Ratio", "CTRatio", &ctRatioRule},
    {"PTRatio", "PT Ratio", "Enter the PT Ratio", "PTRatio", &ptRatioRule},
};

const QString kRatioKey = QStringLiteral("Ratio");

const RatioRow& rowOf(RatioKind kind) {
    return kRows[kind == RatioKind::CT ? 0 : 1];
}

QString storedRatio(const RatioRow& row) {
    return ReadIniValue(QString::fromLatin1(row.section), kRatioKey);
}

} // namespace

RatioDialog::RatioDialog(RatioKind kind, QPushButton* ratioButton, EditorController& editor,
                         QWidget* mainWindow)
    // No control box, no minimize or maximize: the dialog closes only through its buttons.
    : QDialog(mainWindow, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_row(rowOf(kind)), m_ratioButton(ratioButton), m_editor(editor) {
    setObjectName(QString::fromLatin1(m_row.objectName));
    setWindowTitle(QString::fromLatin1(m_row.caption));
    const double dpi = logicalDpiX();
    const auto place = [dpi](QWidget* w, int left, int top, int width, int height) {
        w->setGeometry(twipsRect(left, top, width, height, dpi));
    };
    setFixedSize(twipsSize(3600, 1800, dpi));

    auto* label1 = new QLabel(QString::fromLatin1(m_row.prompt), this);
    label1->setObjectName(QStringLiteral("Label1"));
    label1->setAlignment(Qt::AlignCenter);
    place(label1, 0, 150, 3600, 300);

    m_text1 = makeNumericBox(this, QStringLiteral("Text1"));
    m_text1->setAlignment(Qt::AlignCenter);
    m_text1->setText(ratioButton->text());
    place(m_text1, 1200, 570, 1200, 360);

    auto* ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    place(ok, 480, 1170, 1200, 420);
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    place(cancel, 1920, 1170, 1200, 420);
    // Return and Escape in Text1 are refused by its key gate; neither button is a default.
    for (QPushButton* b : {ok, cancel}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    connect(ok, &QPushButton::clicked, this, &RatioDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    editor.attachBox(m_text1, m_row.rule(), [this] { enterText1(); });
    setTabOrder(m_text1, ok);
    setTabOrder(ok, cancel);

    if (mainWindow) // centred on the main window, wherever that stands
        move(mainWindow->frameGeometry().center() - rect().center());
}

// Before the entry preparation: the stored ratio, or "1" when none is stored.
void RatioDialog::enterText1() {
    const QString stored = storedRatio(m_row);
    m_text1->setText(stored.isEmpty() ? QStringLiteral("1") : stored);
}

void RatioDialog::accept() {
    // A click on OK runs the box's commit check first; a refused value is never taken.
    if (!m_editor.commitFocusedControl())
        return;
    const QString text = m_text1->text();
    m_ratioButton->setText(plainForm(numericValue(text)));
    WriteIniValue(QString::fromLatin1(m_row.section), kRatioKey, trimBlanks(text));
    QDialog::accept();
}

void showRatioDialog(RatioKind kind, QPushButton* ratioButton, EditorController& editor,
                     QWidget* mainWindow) {
    RatioDialog dialog(kind, ratioButton, editor, mainWindow);
    dialog.exec();
}

} // namespace kx7
