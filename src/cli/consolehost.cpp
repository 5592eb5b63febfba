/*
 * Keeps a settings text and its decoded record in memory for the relay dialogue, prints messages
 * to stderr, and passes link closure and replies to the metering session. That session is a plain
 * pointer set through setMetering, so it must be reset before the session is destroyed.
 */
#include "consolehost.h"

#include "link/linkdefaults.h"
#include "metering/meteringsession.h"
#include "output.h"

#include <QRegularExpression>
#include <cstdio>

namespace kx7::cli {

ConsoleHost::ConsoleHost(const Variant& variant, QString code)
    : m_settings(variant), m_code(std::move(code)) {
    useBuild(variant);
}

void ConsoleHost::useBuild(const Variant& variant) {
    // The relay's settings decode over these, as over the window's start-up editor.
    m_settings = SettingsText(variant);
    m_record = MemoryRecord();
    // Defaults go into the text before decoding, so the fresh record is filled from them.
    LoadDefaultSettings(m_settings);
    DecodeSettings(m_settings, m_record);
}

QString consoleText(const QString& title, const QString& text) {
    // The two-character endings come first, so "a\r\nb" splits into two lines, not three.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n\r|\r|\n"));
    QStringList lines = text.split(lineEnd);
    // Only trailing empty lines go; blank lines inside the text stay.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return QStringLiteral("kx7: ") + title + QStringLiteral(": ") +
           lines.join(QStringLiteral("\n    ")) + u'\n';
}

void ConsoleHost::showMessage(const QString& title, const QString& text, MessageIcon) {
    noteBox(title, text);
    std::fputs(consoleText(title, text).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

QString ConsoleHost::programmingCode() const {
    return m_code.isEmpty() ? QString::fromLatin1(kDefaultProgrammingCode) : m_code;
}

void ConsoleHost::showSettingsEditor() {
    if (m_metering)
        m_metering->linkClosed();
}

bool ConsoleHost::meteringActive() const {
    return m_metering && m_metering->active();
}

bool ConsoleHost::ignoresTerminationNotice() const {
    // Either the session or setLeaving is enough.
    return (m_metering && m_metering->ignoresTerminationNotice()) || m_leaving;
}

void ConsoleHost::meteringReply(const QString& reply) {
    if (m_metering)
        m_metering->reply(reply);
}

} // namespace kx7::cli
