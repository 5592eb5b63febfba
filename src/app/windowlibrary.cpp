#include "windowlibrary.h"

#include "settings/textutil.h"

#include <QFile>

namespace kx7 {
namespace {

const QString kTitle = QStringLiteral("Settings Library");

} // namespace

WindowLibrary::WindowLibrary(const Variant& variant, const QString& path,
                             std::function<QString()> code,
                             std::function<void(const QString&, const QString&)> tell,
                             QObject* parent)
    : QObject(parent), library::RecordingJournal(
                           library::localOrigin(variant.programName,
                                                QStringLiteral(KX7_PACKAGE_VERSION)),
                           std::move(code)),
      m_variant(variant), m_tell(std::move(tell)),
      m_thread(path.isEmpty() ? library::defaultLibraryPath() : path) {
    connect(&m_thread, &library::LibraryThread::openFailed, this, &WindowLibrary::unusable);
    connect(&m_thread, &library::LibraryThread::recorded, this, &WindowLibrary::took);
}

void WindowLibrary::recordFile(const QString& path) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        RecordingJournal::recordFile(path, file.readAll(), m_variant);
}

void WindowLibrary::took(const library::Recorded& done) {
    noteRecorded(done);
    emit recorded(done);
    if (!done.result.ok) {
        unusable(done.result.error);
        return;
    }
    if (!done.result.notice.isEmpty())
        m_tell(kTitle, done.result.notice);
    if (done.result.stored)
        emit libraryChanged();
}

void WindowLibrary::unusable(const QString& reason) {
    if (std::exchange(m_unusable, true))
        return;
    m_tell(kTitle, QStringLiteral("The settings library cannot be used:\r\n") + reason +
                       QStringLiteral("\r\nThe relay, files and as-found copies work as before; "
                                      "what is read, sent or saved now may be missing from the "
                                      "library."));
}

} // namespace kx7
