/*
 * Evaluates closed-form head and torso formulas; head_torso_model reduces a direction to an ear
 * angle for head_delay, and the other two functions stand apart.
 */
#include "engine/hrtf/head_model.h"

#include <math.h>

#include "engine/common/consistency_report.h"
#include "engine/common/physical_constants.h"

/* Fixed part of every arrival delay, in samples at the set's rate. */
static const double BASE_DELAY_SAMPLES = 45.0;

double head_delay(const hrtf_data* hrtf, double angle, double radius)
{
    const double base = BASE_DELAY_SAMPLES / (double)hrtf->sample_rate;
    /* facing side: the path is shorter than to the head centre; shadowed
     * side: the wave travels around the sphere */
    if (fabs(angle) < M_PI / 2.0)
        return base + -radius * cos(angle) / SPEED_OF_SOUND;
    // Both formulas give just the base at 90 degrees, so the delay has no jump.
    return base + radius * (fabs(angle) - M_PI / 2.0) / SPEED_OF_SOUND;
}

double head_torso_model(const hrtf_data* hrtf, const double direction[3], int32_t ear)
{
    // Mirrors x for the left ear, so x = -1 is angle 0 there.
    const double side = (ear == 0) ? -1.0 : 1.0;
    const double theta = acos(side * direction[0]);
    return head_delay(hrtf, theta, hrtf->head_radius);
}

double head_shadow_response(const hrtf_data* hrtf, double frequency, double angle, double radius)
{
    const double alpha_min = hrtf->shadow_alpha_min;
    // Runs from 2 at angle 0 to alpha_min at shadow_theta_min.
    const double alpha = (1.0 + alpha_min / 2.0) +
                         (1.0 - alpha_min / 2.0) * cos(M_PI * angle / hrtf->shadow_theta_min);
    const double q = 2.0 * radius / SPEED_OF_SOUND;
    return (alpha * q * frequency + 1.0) / (q * frequency + 1.0);
}

double torso_reflection_angle(double distance_ratio, double angle)
{
    const double k = distance_ratio;
    // For k = 2, phi_max is 30 degrees and psi 60: the result falls from 60 at -psi through 30 at
    // angle 0 to 0 at 90.
    const double phi_max = (k - 1.0) / (2.0 * k - 1.0) * (M_PI / 2.0);
    const double psi = acos(1.0 / k);
    if (-psi <= angle && angle <= 0.0)
        return phi_max - (1.0 - phi_max / psi) * angle;
    if (0.0 <= angle && angle <= M_PI / 2.0)
        return phi_max * (1.0 - 2.0 * angle / M_PI);
    report_internal_error("SA00");
    return 0.0;
}
