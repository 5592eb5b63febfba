// The program's INI store as it may be found on disk: every key the program reads, and a write
// into the same text, which must keep every other line.

#include "fuzzinput.h"
#include "store/inistore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString content = kx7::fuzz::latin1(data, size);
    static const char* const keys[][2] = {{"CommPort", "Port"},       {"ScreenPosition", "Top"},
                                          {"ScreenPosition", "Left"}, {"CTRatio", "Ratio"},
                                          {"PTRatio", "Ratio"},       {"Relay", "ProgrammingCode"}};
    for (const auto& k : keys)
        (void)kx7::profileValue(content, QString::fromLatin1(k[0]), QString::fromLatin1(k[1]));
    const QString written = kx7::withProfileValue(content, QStringLiteral("CommPort"),
                                                  QStringLiteral("Port"), QStringLiteral("2"));
    if (kx7::profileValue(written, QStringLiteral("CommPort"), QStringLiteral("Port")) !=
        QStringLiteral("2"))
        __builtin_trap(); // a write that does not read back would lose the user's port
    return 0;
}
