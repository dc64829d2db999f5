#include "engine/render/fast_renderer.h"

/* Placeholder until the fast-mode renderer lands. */
int32_t fast_submit_idata(const source_params*, work_area*, const float*)
{
    return INTERNAL_FAILURE;
}

int32_t fast_produce_odata(const source_params*, work_area*, const hrtf_data*, const hrtf_hash*,
                           float*, float*)
{
    return INTERNAL_FAILURE;
}
