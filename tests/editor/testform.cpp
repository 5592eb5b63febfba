#include "testform.h"

#include "editor/numericbox.h"
#include "settings/elements.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

namespace kx7::test {
namespace {

// Tab page of each element, as on the main window.
constexpr int kPageOf[kSettableElements] = {0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 0};

void addField(QGroupBox* frame, const RelayField& field) {
    auto* layout = static_cast<QVBoxLayout*>(frame->layout());
    if (!field.isGroup()) {
        layout->addWidget(makeNumericBox(frame, field.control));
        return;
    }
    auto* group = new QButtonGroup(frame);
    group->setObjectName(field.control);
    for (int i = 0; i < groupButtonCount(field.control); ++i) {
        auto* button = new QRadioButton(field.control + u' ' + QString::number(i), frame);
        button->setObjectName(field.control + u'_' + QString::number(i));
        button->setProperty("kx7Group", field.control);
        button->setProperty("kx7Index", i);
        group->addButton(button, i);
        layout->addWidget(button);
    }
}

} // namespace

TestForm::TestForm(const Variant& variant) : settings(variant) {
    window.setObjectName(QStringLiteral("KX7TLN"));
    tabs = new QTabWidget(&window);
    window.setCentralWidget(tabs);
    QWidget* pages[4];
    for (int i = 0; i < 4; ++i) {
        pages[i] = new QWidget;
        new QVBoxLayout(pages[i]);
        tabs->addTab(pages[i], QStringLiteral("Page %1").arg(i));
    }
    for (const ElementDef& element : elementTable(variant)) {
        if (element.index >= kSettableElements)
            continue;
        auto* frame = new QGroupBox(element.title, pages[kPageOf[element.index]]);
        new QVBoxLayout(frame);
        pages[kPageOf[element.index]]->layout()->addWidget(frame);
        for (const RelayField& field : element.fields)
            addField(frame, field);
    }
    fileMenu = window.menuBar()->addMenu(QStringLiteral("&File"));
    save = fileMenu->addAction(QStringLiteral("&Save"));
    QObject::connect(save, &QAction::triggered, [this] {
        if (editor->commitFocusedControl())
            ++saves;
    });

    LoadDefaultSettings(settings);
    DecodeSettings(settings, *this);
    editor = std::make_unique<EditorController>(variant, settings, *this, &window);
}

TestForm::~TestForm() {
    editor.reset(); // before the widgets it watches
}

int TestForm::selectedIndex(const QString& group) const {
    const auto* buttons = window.findChild<QButtonGroup*>(group);
    return buttons ? buttons->checkedId() : -1;
}

bool TestForm::selectIndex(const QString& group, int index) {
    auto* buttons = window.findChild<QButtonGroup*>(group);
    QAbstractButton* b = buttons ? buttons->button(index) : nullptr;
    if (!b)
        return false;
    b->setChecked(true);
    return true;
}

QString TestForm::fieldText(const QString& field) const {
    const QLineEdit* b = box(field);
    return b ? b->text() : QString();
}

void TestForm::setFieldText(const QString& field, const QString& text) {
    if (QLineEdit* b = box(field))
        b->setText(text);
}

QLineEdit* TestForm::box(const QString& name) const {
    return window.findChild<QLineEdit*>(name);
}

QAbstractButton* TestForm::button(const QString& group, int index) const {
    return window.findChild<QAbstractButton*>(group + u'_' + QString::number(index));
}

void TestForm::showPageOf(QWidget* control) {
    while (control && tabs->indexOf(control) < 0)
        control = control->parentWidget();
    tabs->setCurrentWidget(control);
}

void TestForm::showActive() {
    window.show();
    window.activateWindow();
    (void)QTest::qWaitForWindowActive(&window);
}

} // namespace kx7::test
