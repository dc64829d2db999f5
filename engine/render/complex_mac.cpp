#include "engine/render/complex_mac.h"

void complex_mac_conj(const fftwf_complex* a, const fftwf_complex* b, fftwf_complex* acc,
                      int32_t n)
{
    const int32_t count = 4 * (n / 4);
    for (int32_t m = 0; m < count; ++m) {
        const float are = a[m][0], aim = a[m][1], bre = b[m][0], bim = b[m][1];
        acc[m][0] += are * bre + aim * bim;
        acc[m][1] += bre * aim - are * bim;
    }
}
