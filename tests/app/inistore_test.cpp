/*
 * Checks the program's store of [section] and key=value lines from the text up to the file. The
 * first tests give strings to the lookup, write and path functions and touch no file. The fixture
 * tests then go through ReadIniValue and WriteIniValue on the file IniFilePath() names, which
 * follows XDG_CONFIG_HOME, and compare raw bytes, file modes and failure results. The last test
 * starts a window and checks the process's dump flag around a read of the programming code.
 */
#include "shellfixture.h"

#include "link/linkhost.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <sys/prctl.h>
#include <sys/stat.h>

using namespace kx7;
using kx7::test::ShellTest;

namespace {

// Port stands in two sections, and the one in [Other] comes first, so a lookup that ignored
// sections would give 9 instead of 2. The uneven blanks and the first line show whether a write
// disturbs text it should leave alone.
const QString kStore = QStringLiteral("; kept as written\r\n"
                                      "[ScreenPosition]\r\n"
                                      "Top= 1500\r\n"
                                      "Left=  750 \r\n"
                                      "\r\n"
                                      "[Other]\r\n"
                                      "Port=9\r\n"
                                      "\r\n"
                                      "[commport]\r\n"
                                      "  port = 2\r\n"
                                      "Empty=\r\n");

TEST(ProfileText, readsByNameWithoutRegardToCase) {
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    // An empty value, a missing key and a missing section all read as empty text, so a caller
    // cannot tell them apart.
    const std::vector<Case> cases = {
        {"ScreenPosition", "Top", "1500"}, // blanks around values carry nothing
        {"SCREENPOSITION", "left", "750"},
        {"CommPort", "Port", "2"}, // the section of that name, not [Other]'s key
        {"CommPort", "Empty", ""},
        {"CommPort", "Missing", ""},
        {"Missing", "Port", ""},
        {"Other", "Top", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(profileValue(kStore, c.section, c.key), c.value) << c.section << "/" << c.key;
}

TEST(ProfileText, writeChangesOnlyItsOwnLine) {
    struct Case {
        const char* name;
        QString before;
        const char* section;
        const char* key;
        QString after;
    };
    // The value " 3" is written with its blank, and the key takes the caller's spelling: "  port =
    // 2" becomes "PORT= 3". A new key goes above the blank line that ends its section. A new
    // section gets a blank line before it, except in an empty text. Added lines end in CRLF even
    // where the others end in LF.
    const std::vector<Case> cases = {
        {"replaces the key in place, other lines untouched", kStore, "commPORT", "PORT",
         QString(kStore).replace("  port = 2", "PORT= 3")},
        {"adds a key after the last line of its section", kStore, "ScreenPosition", "Width",
         QString(kStore).replace("Left=  750 \r\n", "Left=  750 \r\nWidth= 3\r\n")},
        {"adds a missing section at the end", kStore, "CTRatio", "Ratio",
         kStore + "\r\n[CTRatio]\r\nRatio= 3\r\n"},
        {"creates the text", "", "CommPort", "Port", "[CommPort]\r\nPort= 3\r\n"},
        {"keeps LF-only lines", "[A]\nx=1\n[B]\ny=2\n", "A", "z", "[A]\nx=1\nz= 3\r\n[B]\ny=2\n"},
        {"section line at the very end", "[A]", "a", "k", "[A]\r\nk= 3\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(withProfileValue(c.before, c.section, c.key, " 3"), c.after) << c.name;
}

TEST(IniPath, namedAfterTheRunningProgramWithoutExtension) {
    EXPECT_EQ(iniFilePathFor("/home/u/.config", "/opt/kx7/bin/Tlntoc32"),
              "/home/u/.config/Tlntoc32.ini");
    EXPECT_EQ(iniFilePathFor("/c", "/x/Kx7tln32.exe"), "/c/Kx7tln32.ini");
    EXPECT_EQ(iniFilePathFor("/c", "/x/My Relay Tool"), "/c/My Relay Tool.ini");
}

TEST_F(ShellTest, storeFollowsXdgConfigHomeElseHomeConfig) {
    // completeBaseName drops only the last extension, so a dot elsewhere in the program's name
    // stays.
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    EXPECT_EQ(IniFilePath(), QDir(configPath()).filePath(program + ".ini"));
    // The XDG rules accept only absolute paths here, so a relative one counts as unset.
    qputenv("XDG_CONFIG_HOME", "relative/ignored");
    EXPECT_EQ(IniFilePath(), QDir::home().filePath(".config/" + program + ".ini"));
}

TEST_F(ShellTest, storeFileIsCreatedOnFirstWriteAndNothingIsCached) {
    // Reading a store that does not exist gives empty text and must not create the file.
    EXPECT_EQ(ReadIniValue("CommPort", "Port"), "");
    EXPECT_FALSE(QFile::exists(IniFilePath()));
    EXPECT_TRUE(WriteIniValue("CommPort", "Port", " 2"));
    EXPECT_EQ(storeBytes(), "[CommPort]\r\nPort= 2\r\n");
    writeStore("[commport]\nport=4\n"); // changed behind the program's back
    EXPECT_EQ(ReadIniValue("CommPort", "Port"), "4");
}

// The store may hold the programming code: one the program creates is for its user alone,
// whatever the umask, and a write keeps the mode the user gave the file.
TEST_F(ShellTest, storeIsCreatedForItsUserAloneAndAWriteKeepsAFilesMode) {
    // Gives the permission bits alone. A file that cannot be examined gives mode_t(-1), which
    // equals none of the modes expected below.
    const auto mode = [&] {
        struct stat st {};
        return ::stat(QFile::encodeName(IniFilePath()).constData(), &st) == 0 ? st.st_mode & 07777
                                                                              : mode_t(-1);
    };
    // Under this mask a file created with the usual 0666 would come out as 0644, readable by
    // others, so the 0600 below has to come from the write itself.
    const mode_t savedMask = ::umask(022);
    EXPECT_TRUE(WriteIniValue("CommPort", "Port", " 1"));
    EXPECT_EQ(mode(), mode_t(0600));
    EXPECT_TRUE(WriteIniValue("CommPort", "Port", " 2"));
    EXPECT_EQ(mode(), mode_t(0600));
    for (const mode_t chosen : {mode_t(0640), mode_t(0644), mode_t(0600)}) {
        ASSERT_EQ(::chmod(QFile::encodeName(IniFilePath()).constData(), chosen), 0);
        // The mode's decimal number serves as the value, 416 for 0640, so each round really
        // changes the text.
        EXPECT_TRUE(WriteIniValue("CTRatio", "Ratio", QString::number(chosen)));
        EXPECT_EQ(mode(), chosen);
    }
    ::umask(savedMask);
    EXPECT_EQ(ReadIniValue("CommPort", "Port"), "2");
}

TEST_F(ShellTest, storeCreatesAMissingConfigFolder) {
    // Two folder levels are missing, so creating just the last one would not be enough.
    qputenv("XDG_CONFIG_HOME", (configPath() + "/not/yet").toLocal8Bit());
    EXPECT_TRUE(WriteIniValue("CTRatio", "Ratio", "400"));
    EXPECT_EQ(ReadIniValue("ctratio", "ratio"), "400");
}

TEST_F(ShellTest, valuesReadBackAreCutTo254Characters) {
    const QString exact(254, u'7');
    WriteIniValue("PTRatio", "Ratio", exact);
    EXPECT_EQ(ReadIniValue("PTRatio", "Ratio"), exact);
    // 256 characters go in and the first 254 come back, without the closing "89".
    WriteIniValue("PTRatio", "Ratio", exact + "89");
    EXPECT_EQ(ReadIniValue("PTRatio", "Ratio"), exact);
}

TEST_F(ShellTest, writeKeepsOtherSectionsAndSingleByteCharactersByteForByte) {
    // The literal is split because "\xdf" followed directly by "e" would be read as one longer hex
    // escape. The two bytes are not valid UTF-8, so a store decoded and rewritten as UTF-8 would
    // not keep them.
    const QByteArray before = "[Mine]\r\nName=Gr\xfc\xdf"
                              "e\r\n\r\n[CommPort]\r\nPort=2\r\n";
    writeStore(before);
    WriteIniValue("CommPort", "Port", " 3");
    EXPECT_EQ(storeBytes(), QByteArray(before).replace("Port=2", "Port= 3"));
    EXPECT_EQ(ReadIniValue("Mine", "Name"), QStringLiteral("Gr\u00fc\u00dfe"));
}

TEST_F(ShellTest, aFailedWriteLeavesTheStoreAsItWas) {
    const QByteArray before =
        "[CommPort]\r\nPort= 2\r\n[Other]\r\nKeep=" + QByteArray(80, 'k') + "\r\n";
    writeStore(before);
    // Starts as true, so the check passes only if the write itself reports failure.
    bool written = true;
    {
        // The store is 117 bytes long, well past 32. The block ends the limit's life before the
        // results are checked.
        kx7::test::FileSizeLimit limit(32);
        written = WriteIniValue("CommPort", "Port", " 3");
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(storeBytes(), before);
}

// Once the window has read the programming code, the process leaves no core dump that could
// hold it.
TEST_F(ShellTest, readingTheProgrammingCodeKeepsTheProcessOutOfCoreDumps) {
    writeStore("[Relay]\r\nProgrammingCode=Q7RELAYX\r\n");
    const auto window = startWindow(TocVariant());
    // Set after the window has started, so the 0 found at the end can only come from the
    // programmingCode() call in between.
    ASSERT_EQ(::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0), 0); // as any process starts
    ASSERT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1);

    EXPECT_EQ(window->linkHost().programmingCode(), QStringLiteral("Q7RELAYX"));

    EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0); // the later tests start as the process did
}

} // namespace
