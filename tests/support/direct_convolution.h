#ifndef VM3D_TESTS_SUPPORT_DIRECT_CONVOLUTION_H
#define VM3D_TESTS_SUPPORT_DIRECT_CONVOLUTION_H

#include <vector>

namespace vm3d_test {

// Linear convolution of a signal with an impulse response in the time domain,
// in double precision, cut to the signal's length: y[n] = sum_k h[k] x[n - k].
std::vector<double> direct_convolution(const std::vector<float>& signal,
                                       const std::vector<float>& response);

// Root mean square of a signal.
double rms(const std::vector<double>& signal);

}  // namespace vm3d_test

#endif
