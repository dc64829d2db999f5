/*
 * Computes a left and a right impulse response for each direction of a regular angle grid around a
 * spherical head. The angle between source and ear drives both parts of the model: it sets when
 * the impulse arrives and how strongly the filter raises or lowers the high frequencies. A common
 * base delay shifts the arrivals so that the earliest one, which comes before the wave reaches the
 * head centre, still fits into the buffer. Angles and responses are appended together, so one
 * index addresses the same direction in all four vectors.
 */
#include "tools/synthetic_hrtf.h"

#include <algorithm>
#include <cmath>

namespace vm3d_tools {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSincHalfWidth = 8.0;  // samples either side of an arrival

// Angle in radians between the source direction and the ear's axis.
double ear_angle(double elevation_deg, double azimuth_deg, int ear_sign)
{
    const double el = elevation_deg / 180.0 * kPi, az = azimuth_deg / 180.0 * kPi;
    const double x = std::sin(az) * std::cos(el);  // component along the right ear axis
    // Rounding can push the product just past 1, where acos would return NaN. A source at azimuth
    // 90 and elevation 0 gives 0 for the right ear and pi for the left.
    return std::acos(std::clamp(ear_sign * x, -1.0, 1.0));
}

// Band-limited impulse at fractional time `at` (samples): a Hann-windowed sinc.
void add_impulse(std::vector<float>& out, double at)
{
    // The range is cut to the buffer, so an arrival near or past the end loses samples instead of
    // writing outside. An arrival at 30.5 covers samples 23 to 38.
    const int first = std::max(0, static_cast<int>(std::ceil(at - kSincHalfWidth)));
    const int last = std::min(static_cast<int>(out.size()) - 1,
                              static_cast<int>(std::floor(at + kSincHalfWidth)));
    for (int t = first; t <= last; ++t) {
        const double x = t - at;
        // At x = 0 the quotient would be 0 / 0, so its limit of 1 is used.
        const double sinc = std::fabs(x) < 1e-12 ? 1.0 : std::sin(kPi * x) / (kPi * x);
        const double window = 0.5 + 0.5 * std::cos(kPi * x / kSincHalfWidth);
        out[t] += static_cast<float>(sinc * window);
    }
}

// Head shadow H(s) = (1 + alpha s / (2 w0)) / (1 + s / (2 w0)), w0 = c / a,
// alpha = (1 + amin / 2) + (1 - amin / 2) cos(theta / theta_min * pi), with
// amin = 0.1 and theta_min = 150 degrees; discretised by the bilinear
// transform and run in place.
void head_shadow(std::vector<float>& signal, double theta, double sample_rate, double head_radius,
                 double speed_of_sound)
{
    const double alpha_min = 0.1, theta_min = 150.0 / 180.0 * kPi;
    // This runs from 2 at theta 0 down to 0.1 at 150 degrees, then rises slightly towards 180.
    const double alpha =
        (1.0 + alpha_min / 2.0) + (1.0 - alpha_min / 2.0) * std::cos(theta / theta_min * kPi);
    const double k = sample_rate * head_radius / speed_of_sound;  // 2 fs / (2 w0)
    // The coefficients give a gain of 1 at zero frequency and alpha at half the sample rate, so
    // the angle changes the treble and leaves the lowest frequencies alone.
    const double b0 = (1.0 + alpha * k) / (1.0 + k), b1 = (1.0 - alpha * k) / (1.0 + k);
    const double a1 = (1.0 - k) / (1.0 + k);
    double x1 = 0.0, y1 = 0.0;
    for (float& v : signal) {
        const double x = v;
        const double y = b0 * x + b1 * x1 - a1 * y1;
        // The input is kept in x because v is overwritten by the output, and the next sample needs
        // both.
        x1 = x;
        y1 = y;
        v = static_cast<float>(y);
    }
}

}  // namespace

double spherical_head_delay(double elevation_deg, double azimuth_deg, int ear_sign,
                            double head_radius, double speed_of_sound)
{
    const double theta = ear_angle(elevation_deg, azimuth_deg, ear_sign);
    const double a_over_c = head_radius / speed_of_sound;
    // The branches meet at 0 at 90 degrees. With the default head, theta 0 gives about -0.000255 s
    // and theta pi about +0.000401 s.
    return theta <= kPi / 2 ? -a_over_c * std::cos(theta) : a_over_c * (theta - kPi / 2);
}

double synthetic_base_delay(const SyntheticHrtfOptions& options)
{
    // The defaults give 12.24 samples, rounded up to 13, plus 8 and 2, so 23. The earliest arrival
    // is then near 10.76 and its window starts at sample 3, inside the buffer.
    return std::ceil(options.head_radius / options.speed_of_sound * options.sample_rate) +
           kSincHalfWidth + 2.0;
}

SyntheticHrtf synthetic_hrtf(const SyntheticHrtfOptions& options)
{
    SyntheticHrtf set;
    set.sample_rate = options.sample_rate;
    const double base = synthetic_base_delay(options);
    // The small term keeps a quotient that rounding left just below a whole number from losing a
    // ring. The defaults give 12, and the inclusive loop below makes 13 elevations.
    const int rings = static_cast<int>(std::floor(
        (options.elevation_high - options.elevation_low) / options.elevation_step + 1e-9));
    const int per_ring =
        std::max(1, static_cast<int>(std::floor(360.0 / options.azimuth_step + 1e-9)));
    for (int e = 0; e <= rings; ++e) {
        const double el = options.elevation_low + e * options.elevation_step;
        // At a pole all azimuths are the same point, so one direction is stored. The defaults give
        // 11 * 24 + 2 = 266 directions.
        const bool pole = std::fabs(std::fabs(el) - 90.0) < 1e-9;
        for (int a = 0; a < (pole ? 1 : per_ring); ++a) {
            const double az = a * options.azimuth_step;
            set.elevations.push_back(el);
            set.azimuths.push_back(az);
            for (int ear_sign : {-1, 1}) {
                std::vector<float> hrir(options.hrir_length, 0.0f);
                const double delay = spherical_head_delay(el, az, ear_sign, options.head_radius,
                                                          options.speed_of_sound);
                // The impulse must be in place before the filter runs, as the filter reshapes what
                // the buffer already holds.
                add_impulse(hrir, base + delay * options.sample_rate);
                head_shadow(hrir, ear_angle(el, az, ear_sign), options.sample_rate,
                            options.head_radius, options.speed_of_sound);
                (ear_sign < 0 ? set.left : set.right).push_back(std::move(hrir));
            }
        }
    }
    return set;
}

}  // namespace vm3d_tools
