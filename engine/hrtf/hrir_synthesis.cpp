#include "engine/hrtf/hrir_synthesis.h"

#include <math.h>
#include <string.h>

/* Placeholder until the synthesis lands: a cleared pair. */
void hrir_synthesize(const source_params*, work_area* work, const hrtf_data* hrtf,
                     const hrtf_hash*, double, double, int32_t)
{
    memset(work->hrir_left, 0, sizeof(float) * (size_t)hrtf->hrir_length);
    memset(work->hrir_right, 0, sizeof(float) * (size_t)hrtf->hrir_length);
}

int32_t round_half_up(double x)
{
    return (int32_t)floor(x + 0.5);
}
