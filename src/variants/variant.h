#pragma once

// The two programs built from one source differ only in what this description holds.
// Code asks the variant; it never tests a build macro.

#include <QString>
#include <array>

namespace kx7 {

enum class VariantKind { Toc, Ngf };

struct Variant {
    VariantKind kind;
    QString programName;                          // executable and store name
    QString element5Keyword;                      // "OC" or "NGF"
    std::array<QString, 12> defaultSettingsLines; // compact form, entries 0 to 11
    QString fileTypeLabel;                        // "KX7 File (*.TOC) "
    QString filePattern;                          // "*.TOC"
    QString tab2Caption;
    QString element5FrameCaption;
    QString versionText;           // "2.0.5"
    QString rangeMessageFirstLine; // first line of the out-of-range message
    QString lampLabel;             // status lamp caption of element 5
    bool portRecordedAtDialogLoad; // the NGF build records the port when the port dialog loads

    [[nodiscard]] bool isToc() const { return kind == VariantKind::Toc; }
    [[nodiscard]] bool isNgf() const { return kind == VariantKind::Ngf; }
};

// Build switch for internal test releases: off in both delivered programs.
inline constexpr bool BetaBuild = false;

const Variant& TocVariant();
const Variant& NgfVariant();

// Both variants, for tests that run every case in each build.
const std::array<const Variant*, 2>& allVariants();

} // namespace kx7
