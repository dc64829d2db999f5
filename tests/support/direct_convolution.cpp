/*
 * Convolves by summing products directly, so cost grows with signal length times response length,
 * and measures level as RMS.
 */
#include "tests/support/direct_convolution.h"

#include <cmath>

namespace vm3d_test {

std::vector<double> direct_convolution(const std::vector<float>& signal,
                                       const std::vector<float>& response)
{
    std::vector<double> out(signal.size(), 0.0);
    for (size_t n = 0; n < signal.size(); ++n) {
        double sum = 0.0;
        // The k <= n bound keeps the unsigned n - k from wrapping; out[1] uses at most response[0]
        // and response[1].
        for (size_t k = 0; k < response.size() && k <= n; ++k)
            sum += static_cast<double>(response[k]) * static_cast<double>(signal[n - k]);
        out[n] = sum;
    }
    return out;
}

double rms(const std::vector<double>& signal)
{
    double sum = 0.0;
    for (double v : signal)
        sum += v * v;
    // An empty signal yields 0 instead of the NaN from 0/0.
    return signal.empty() ? 0.0 : std::sqrt(sum / signal.size());
}

}  // namespace vm3d_test
