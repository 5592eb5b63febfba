/*
 * Starts the real main window for a test and lets the test drive it through the settings-record
 * interface and through direct pointers to its controls. Record calls are passed straight on to
 * the window, so the form holds no copy of the settings. A timer keeps a file dialog from blocking
 * the run.
 */
#include "testform.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace kx7::test {

TestForm::TestForm(const Variant& variant)
    : m_main(variant), window(*m_main), settings(m_main->settings()) {
    tabs = window.tabMain();
    fileMenu = window.findChild<QMenu*>(QStringLiteral("mnuFile"));
    save = window.menuAction(QStringLiteral("mnuFileSave"));
    editor = &window.editor();
    tabs->setCurrentIndex(0); // the cases start on the first page; the program opens on the fourth
    // A modal dialog runs its own event loop, in which this timer still fires, so the command that
    // opened it can return to the test. Rejecting hides the dialog, and the visibility check then
    // keeps a later tick from counting it twice.
    QObject::connect(&m_dialogWatch, &QTimer::timeout, [this] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (dialog && dialog->isVisible()) {
                ++saves;
                dialog->reject();
            }
        }
    });
    m_dialogWatch.start(10);
}

TestForm::~TestForm() = default;

int TestForm::selectedIndex(const QString& group) const {
    return window.selectedIndex(group);
}

bool TestForm::selectIndex(const QString& group, int index) {
    return window.selectIndex(group, index);
}

QString TestForm::fieldText(const QString& field) const {
    return window.fieldText(field);
}

void TestForm::setFieldText(const QString& field, const QString& text) {
    window.setFieldText(field, text);
}

QLineEdit* TestForm::box(const QString& name) const {
    return window.findChild<QLineEdit*>(name);
}

QAbstractButton* TestForm::button(const QString& group, int index) const {
    return window.findChild<QAbstractButton*>(group + u'_' + QString::number(index));
}

// The tab widget's index lookup knows the pages themselves but not the controls inside them, so
// the loop climbs the parents until it reaches a page.
void TestForm::showPageOf(QWidget* control) {
    while (control && tabs->indexOf(control) < 0)
        control = control->parentWidget();
    tabs->setCurrentWidget(control);
}

void TestForm::showActive() {
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window, 20000))
        ADD_FAILURE() << "the main window did not become active within 20 s";
}

} // namespace kx7::test
