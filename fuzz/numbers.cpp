// The number texts: the leading number of a field, the 16-bit conversion, the rounding of the
// commit formats and the plain, single, double and fraction forms.

#include "settings/numbers.h"
#include "fuzzinput.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = kx7::fuzz::latin1(data, size);
    const double field = kx7::FieldNumber(text);
    const double value = kx7::numericValue(text);
    (void)kx7::integerOfField(text);
    for (double v : {field, value}) {
        if (const auto whole = kx7::toInteger16(v); whole && (*whole < -32768 || *whole > 32767))
            __builtin_trap();
        (void)kx7::plainForm(v);
        (void)kx7::singleText(v);
        (void)kx7::doubleText(v);
        (void)kx7::fractionForm(v);
        for (int decimals = 0; decimals <= 3; ++decimals)
            (void)kx7::roundToDecimals(v, decimals);
    }
    (void)kx7::formatDecimals(text);
    return 0;
}
