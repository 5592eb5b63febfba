#pragma once

// A library in a fresh temporary folder, opened, for the tests that record into one.

#include "library/sqlitestore.h"
#include "libraryfixture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kx7::library::testing {

class LibraryFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        const OpenResult opened = m_store.open(path());
        ASSERT_TRUE(opened.ok) << opened.reason.toStdString();
    }

    [[nodiscard]] QString path() const { return m_dir.filePath(QStringLiteral("library.sqlite")); }

    RecordResult record(const SnapshotRecord& snapshot) {
        const RecordResult result = m_store.record(snapshot);
        EXPECT_TRUE(result.ok) << result.error.toStdString();
        return result;
    }

    QTemporaryDir m_dir;
    SqliteStore m_store;
    QByteArray m_base = defaultLines(TocVariant());
};

} // namespace kx7::library::testing
