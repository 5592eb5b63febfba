// A settings reply from the relay: sorted into SettingsLines, decoded into a record, and every
// element encoded again, as a Send To Relay after it would.

#include "fuzzinput.h"
#include "settings/record.h"
#include "settings/settingstext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const kx7::Variant& variant = kx7::fuzz::variantOf(data, size);
    kx7::SettingsText settings(variant);
    kx7::LoadDefaultSettings(settings);
    kx7::MemoryRecord record;
    kx7::DecodeSettings(settings, record);
    kx7::StoreReplyLines(settings, kx7::fuzz::latin1(data, size));
    kx7::DecodeSettings(settings, record, true);
    for (int i = 0; i < kx7::kSettableElements; ++i)
        kx7::EncodeElement(settings, i, record);
    return 0;
}
