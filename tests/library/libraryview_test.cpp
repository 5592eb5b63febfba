// What the library window shows and writes, without widgets: a snapshot as a settings file, the
// name an export gets, and the build check before a snapshot goes into the editor.

#include "library/libraryview.h"
#include "libraryfixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kx7::library::testing {
namespace {

TEST(LibraryView, aRelayReplyBecomesTheFileOfItsElementsInLineOrder) {
    // As received: lone CRs, a line feed in front, the version line, no line for the elements
    // the relay lacks, and the lines out of order.
    const QByteArray reply = "\nUV = 1, 95, 110, 0\rOV = 1, 150, 130, 0\r"
                             "CFG = 1, 1, 1, 0, 5, 0, 0\rV 2.05 KX7-TLN\r";
    EXPECT_EQ(snapshotFileBytes("OC", reply),
              QByteArray("OV = 1, 150, 130, 0\r\nUV = 1, 95, 110, 0\r\n"
                         "CFG = 1, 1, 1, 0, 5, 0, 0\r\n"));
    EXPECT_EQ(snapshotFileBytes("OC", defaultLines(TocVariant())), defaultLines(TocVariant()));
    EXPECT_FALSE(snapshotFileBytes("XYZ", reply));
    EXPECT_FALSE(snapshotFileBytes("OC", "V 2.05\r"));
}

TEST(LibraryView, anExportTakesItsBuildsExtensionAndRefusesTheOthers) {
    struct Case {
        const Variant& variant;
        QString chosen;
        QString path; // empty: refused
    };
    const Case cases[] = {
        {TocVariant(), "/tmp/unit3", "/tmp/unit3.TOC"},
        {TocVariant(), "/tmp/unit3.toc", "/tmp/unit3.toc"},
        {TocVariant(), "/tmp/unit3.tln", ""},
        {NgfVariant(), "/tmp/unit3", "/tmp/unit3.TLN"},
        {NgfVariant(), "/tmp/unit3.TOC", ""},
        {NgfVariant(), "/tmp/v2.0/unit3.TLN", "/tmp/v2.0/unit3.TLN"},
    };
    for (const Case& c : cases) {
        const ExportTarget target = exportTarget(c.variant, c.chosen);
        EXPECT_EQ(target.path, c.path) << c.chosen.toStdString();
        EXPECT_EQ(target.error.isEmpty(), !c.path.isEmpty()) << c.chosen.toStdString();
    }
}

TEST(LibraryView, theEditorTakesOnlyASnapshotOfItsOwnBuild) {
    EXPECT_TRUE(otherBuildReason("OC", TocVariant()).isEmpty());
    EXPECT_TRUE(otherBuildReason("NGF", TocVariant()).contains("Kx7tln32"));
    EXPECT_TRUE(otherBuildReason("OC", NgfVariant()).contains("Tlntoc32"));
    EXPECT_FALSE(otherBuildReason("", NgfVariant()).isEmpty());
}

TEST(LibraryView, aBuildsFieldsAreTheEditorsFieldsOfIt) {
    const auto toc = buildFields("OC");
    const auto ngf = buildFields("NGF");
    ASSERT_FALSE(toc.empty());
    EXPECT_EQ(toc.front().control, "opOVTripEnabled");
    const auto has = [](const std::vector<FieldChoice>& fields, const QString& control) {
        return std::any_of(fields.begin(), fields.end(),
                           [&](const FieldChoice& f) { return f.control == control; });
    };
    EXPECT_TRUE(has(toc, "txtOVTripLevel"));
    EXPECT_TRUE(has(ngf, "txtOVTripLevel"));
    EXPECT_TRUE(has(toc, "txtTOCTimeDial"));
    EXPECT_FALSE(has(ngf, "txtTOCTimeDial"));
    EXPECT_TRUE(has(ngf, "txtNGFTripLevel"));
    EXPECT_TRUE(buildFields("").empty());
}

} // namespace
} // namespace kx7::library::testing
