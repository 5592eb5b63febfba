#pragma once

// The settings record: what the editor's option groups and value fields hold. The program keeps
// no second copy; the main window implements this over its real widgets. Writing through this
// interface never validates or re-encodes anything.

#include <QString>
#include <map>

namespace kx7 {

class SettingsRecord {
public:
    virtual ~SettingsRecord() = default;

    // Selected index of an option group, -1 when no button of it is selected.
    [[nodiscard]] virtual int selectedIndex(const QString& group) const = 0;
    // Selects a button; false (and the selection unchanged) when the group has no such button.
    virtual bool selectIndex(const QString& group, int index) = 0;

    [[nodiscard]] virtual QString fieldText(const QString& field) const = 0;
    virtual void setFieldText(const QString& field, const QString& text) = 0;

    // The relay's software version line, shown only in a beta build.
    virtual void showSoftwareVersion(const QString& caption) { (void)caption; }
};

// A record held in memory: for tests and for anything that needs settings without a window.
class MemoryRecord : public SettingsRecord {
public:
    [[nodiscard]] int selectedIndex(const QString& group) const override;
    bool selectIndex(const QString& group, int index) override;
    [[nodiscard]] QString fieldText(const QString& field) const override;
    void setFieldText(const QString& field, const QString& text) override;
    void showSoftwareVersion(const QString& caption) override { m_softwareVersion = caption; }

    [[nodiscard]] const QString& softwareVersion() const { return m_softwareVersion; }

private:
    std::map<QString, int> m_groups;
    std::map<QString, QString> m_fields;
    QString m_softwareVersion;
};

} // namespace kx7
