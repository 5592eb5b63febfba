#include "testenv.h"

#include "editor/beep.h"

#include <QAbstractButton>
#include <QFile>
#include <QTest>

namespace kx7::test {

BeepCounter::BeepCounter()
{
    setBeepHandler([this] { ++m_count; });
}

BeepCounter::~BeepCounter()
{
    setBeepHandler({});
}

MessageBoxWatcher::MessageBoxWatcher()
{
    connect(&m_timer, &QTimer::timeout, this, &MessageBoxWatcher::poll);
    m_timer.start(10);
}

QStringList MessageBoxWatcher::titles() const
{
    QStringList t;
    for (const SeenMessage& m : seen)
        t << m.title;
    return t;
}

void MessageBoxWatcher::poll()
{
    if (!autoClose)
        return;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible() || box->property("kx7SeenByWatcher").toBool())
            continue;
        box->setProperty("kx7SeenByWatcher", true);
        seen.push_back({box->windowTitle(), box->text(), box->icon()});
        if (beforeClose)
            beforeClose(box);
        if (!box->isVisible())
            continue; // beforeClose answered it with a button of its choice
        const auto buttons = box->buttons();
        if (!buttons.isEmpty())
            buttons.first()->click();
        else
            box->done(0);
    }
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(5);
    }
    return true;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace kx7::test
