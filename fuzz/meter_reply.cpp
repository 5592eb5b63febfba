// A metering reply as the relay sends it, decoded for the panel and its lamps, with the ratio
// captions and the CT rating taken from the input too.
//
// Input: a build byte, a flags byte (bit 0: a 1 A CT, bit 1: single phase sensing), then the PT
// ratio caption, LF, the CT ratio caption, LF, and the reply. Fewer LFs leave the ratios at "1".

#include "fuzzinput.h"
#include "metering/meterdata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const kx7::Variant& variant = kx7::fuzz::variantOf(data, size);
    kx7::MeterInputs inputs;
    if (size > 0) {
        inputs.ctRating = (data[0] & 1) ? 1 : 5;
        inputs.singlePhase = data[0] & 2;
        ++data;
        --size;
    }
    QString text = kx7::fuzz::latin1(data, size);
    const qsizetype pt = text.indexOf(u'\n');
    const qsizetype ct = pt < 0 ? -1 : text.indexOf(u'\n', pt + 1);
    if (ct >= 0) {
        inputs.ptRatio = kx7::ratioOfCaption(text.left(pt));
        inputs.ctRatio = kx7::ratioOfCaption(text.mid(pt + 1, ct - pt - 1));
        text.remove(0, ct + 1);
    }
    (void)kx7::DecodeMeterData(variant, text, inputs);
    (void)kx7::ctRatingOf(text);
    return 0;
}
