/*
 * Turns the rows of the layout table into Qt widgets and returns maps for finding them by name.
 * buildEditorForm makes the tab pages first, then passes each frame row of the build to
 * addElementFrame, which places the frame and fills one sub-frame per control through
 * addOptionButtons or addValueBox. Those two record what they make in the EditorForm under the
 * control's name. Qt parents own the widgets; the form holds plain pointers that go stale when the
 * parent is deleted.
 */
#include "editorform.h"

#include "editor/numericbox.h"
#include "editorlayout.h"
#include "twips.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kx7 {
namespace {

constexpr int kBoxWidthTwips = 1050;

// Sub-frames sit close together so the tallest element frame fits its tab.
QVBoxLayout* compactLayout(QGroupBox* frame) {
    // Passing the frame to the constructor installs the layout on it, and a widget takes one
    // layout, so call this once per frame.
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(8, 2, 8, 4);
    layout->setSpacing(0);
    return layout;
}

void addOptionButtons(QGroupBox* frame, const ControlRow& row, EditorForm& form) {
    const QString group = QString::fromLatin1(row.control);
    auto* buttons = new QButtonGroup(frame);
    buttons->setObjectName(group);
    buttons->setExclusive(true);
    QVBoxLayout* layout = compactLayout(frame);
    for (const ButtonRow& b : row.buttons) {
        auto* button = new QRadioButton(QString::fromLatin1(b.caption), frame);
        button->setObjectName(group + u'_' + QString::number(b.index));
        button->setProperty("kx7Group", group);
        button->setProperty("kx7Index", b.index);
        // The table's index becomes the button's id, so the order on screen does not matter:
        // Enabled is listed first but keeps id 1, and Disabled has id 0.
        buttons->addButton(button, b.index);
        layout->addWidget(button);
    }
    form.groups[group] = buttons;
}

void addValueBox(QGroupBox* frame, const ControlRow& row, EditorForm& form, double dpi) {
    const QString field = QString::fromLatin1(row.control);
    QLineEdit* box = makeNumericBox(frame, field);
    box->setFixedWidth(twipsToPixels(kBoxWidthTwips, dpi));
    compactLayout(frame)->addWidget(box, 0, Qt::AlignLeft);
    form.fields[field] = box;
}

void addElementFrame(QWidget* page, const FrameRow& row, const Variant& variant, EditorForm& form,
                     double dpi) {
    // A null caption marks the element-5 rows, whose title comes from the variant.
    const QString caption =
        row.caption ? QString::fromLatin1(row.caption) : variant.element5FrameCaption;
    auto* frame = new QGroupBox(caption, page);
    frame->setObjectName(QString::fromLatin1(row.objectName));
    const QRect& r = row.twips;
    frame->setGeometry(twipsRect(r.x(), r.y(), r.width(), r.height(), dpi));
    // Two columns: option groups on the left, value fields on the right.
    auto* columns = new QHBoxLayout(frame);
    columns->setSpacing(twipsToPixels(90, dpi));
    const bool twoColumns = row.columns == 2;
    std::vector<QVBoxLayout*> column;
    for (int i = 0; i < (twoColumns ? 2 : 1); ++i) {
        column.push_back(new QVBoxLayout);
        column.back()->setSpacing(twipsToPixels(30, dpi));
        columns->addLayout(column.back(), 1);
    }
    const QString array = QString::fromLatin1(row.arrayName);
    std::vector<QGroupBox*>& frames = form.frameArrays[array];
    frames.push_back(frame);
    for (const ControlRow& control : row.controls) {
        auto* sub = new QGroupBox(control.title(), frame);
        // The element frame already sits at index 0, so the first sub-frame is named with _1.
        // Taking the size before the push keeps the number equal to the sub-frame's index.
        sub->setObjectName(array + u'_' + QString::number(frames.size()));
        frames.push_back(sub);
        if (control.isGroup())
            addOptionButtons(sub, control, form);
        else
            addValueBox(sub, control, form, dpi);
        // Value fields go right only in a two-column frame; otherwise column 1 does not exist and
        // column 0 takes both kinds.
        column[twoColumns && !control.isGroup() ? 1 : 0]->addWidget(sub);
    }
    for (QVBoxLayout* c : column)
        c->addStretch(1);
}

} // namespace

EditorForm buildEditorForm(QWidget* parent, const Variant& variant, double dpi) {
    EditorForm form;
    form.tabMain = new QTabWidget(parent);
    form.tabMain->setObjectName(QStringLiteral("tabMain"));
    // The four captions are long: a point smaller, they all fit the bar without scrolling.
    QFont tabFont = form.tabMain->tabBar()->font();
    tabFont.setPointSizeF(tabFont.pointSizeF() - 1);
    form.tabMain->tabBar()->setFont(tabFont);
    form.tabMain->setUsesScrollButtons(false);
    const std::vector<QString> captions = editorTabCaptions(variant);
    std::vector<QWidget*> pages;
    for (std::size_t i = 0; i < captions.size(); ++i) {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("tabMainPage_%1").arg(i));
        form.tabMain->addTab(page, captions[i]);
        pages.push_back(page);
    }
    // at() throws if a row names a tab that has no page.
    for (const FrameRow& row : editorFrames(variant))
        addElementFrame(pages.at(std::size_t(row.tab)), row, variant, form, dpi);
    return form;
}

} // namespace kx7
