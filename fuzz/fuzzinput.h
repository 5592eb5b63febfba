#pragma once

// Helpers shared by the fuzz targets: relay and file bytes are single-byte characters.

#include "variants/variant.h"

#include <QString>
#include <cstddef>
#include <cstdint>

namespace kx7::fuzz {

inline QString latin1(const uint8_t* data, size_t size) {
    return QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
}

// The first byte picks the build, so one corpus covers both.
inline const Variant& variantOf(const uint8_t*& data, size_t& size) {
    if (size == 0)
        return TocVariant();
    const bool ngf = data[0] & 1;
    ++data;
    --size;
    return ngf ? NgfVariant() : TocVariant();
}

} // namespace kx7::fuzz
