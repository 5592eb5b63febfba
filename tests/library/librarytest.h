#pragma once

// A fresh, opened library for the tests that record into one: each runs once on this
// computer's SQLite file and once on a PostgreSQL database of the tests' own server.

#include "library/serverstore.h"
#include "library/sqlitestore.h"
#include "libraryfixture.h"
#include "teamserver.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace kx7::library::testing {

enum class Backend { Sqlite, Postgres };

inline std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Sqlite ? "SQLite" : "PostgreSQL";
}

class LibraryFile : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override { ASSERT_TRUE(m_store.isOpen()); }

    // Another new, empty library on the same backend; `database` (when given) names it.
    std::unique_ptr<SqlStore> freshStore(QString* database = nullptr) {
        if (GetParam() == Backend::Sqlite) {
            auto store = std::make_unique<SqliteStore>();
            const QString file =
                m_dir.filePath(QStringLiteral("library-%1.sqlite").arg(++m_stores));
            const OpenResult opened = store->open(file);
            EXPECT_TRUE(opened.ok) << opened.reason.toStdString();
            if (database)
                *database = file;
            return opened.ok ? std::move(store) : nullptr;
        }
        EXPECT_TRUE(server().isRunning()) << server().error().toStdString();
        const QString url = server().freshDatabase();
        QString error;
        const auto address = parseServerAddress(url, &error);
        EXPECT_TRUE(address) << error.toStdString();
        if (!address)
            return nullptr;
        auto store = std::make_unique<ServerStore>();
        const ServerOpenResult opened = store->open(*address);
        EXPECT_TRUE(opened.ok) << opened.detail.toStdString();
        if (database)
            *database = address->database;
        return opened.ok ? std::move(store) : nullptr;
    }

    // Rows of a table of this test's library, read past the store.
    qint64 tableRows(const QString& table) {
        if (GetParam() == Backend::Sqlite)
            return rowCount(m_database, table);
        QString out;
        if (!server().cluster().sqlIn(m_database, QStringLiteral("SELECT COUNT(*) FROM ") + table,
                                      &out))
            return -1;
        return out.trimmed().toLongLong();
    }

    RecordResult record(const SnapshotRecord& snapshot) {
        const RecordResult result = m_store.record(snapshot);
        EXPECT_TRUE(result.ok) << result.error.toStdString();
        return result;
    }

    QTemporaryDir m_dir;
    int m_stores = 0;
    QString m_database; // the SQLite file, or the PostgreSQL database's name

private:
    // Made with the fixture, so that m_store can be a plain reference; a library that cannot
    // be made leaves a closed store, which SetUp() reports.
    std::unique_ptr<SqlStore> m_owned = [this] {
        auto store = freshStore(&m_database);
        return store ? std::move(store) : std::make_unique<SqliteStore>();
    }();

protected:
    SqlStore& m_store = *m_owned;
    QByteArray m_base = defaultLines(TocVariant());
};

} // namespace kx7::library::testing
