// A settings file opened with File > Open: read, sorted, decoded and saved again.

#include "fuzzinput.h"
#include "settings/record.h"
#include "settings/settingsfile.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Takes the first byte off the input, so the file's content starts at the second.
    const kx7::Variant& variant = kx7::fuzz::variantOf(data, size);
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    kx7::SettingsText settings(variant);
    const auto lines = kx7::readFileLines(file);
    // The short circuit keeps a failed read from being dereferenced. Either that or a true result
    // from StoreFileLines loads the defaults, so decoding runs on both paths.
    if (!lines || kx7::StoreFileLines(settings, *lines))
        kx7::LoadDefaultSettings(settings);
    kx7::MemoryRecord record;
    kx7::DecodeSettings(settings, record);
    for (int i = 0; i < kx7::kSettableElements; ++i)
        kx7::EncodeElement(settings, i, record);
    (void)kx7::settingsFileBytes(settings);
    return 0;
}
