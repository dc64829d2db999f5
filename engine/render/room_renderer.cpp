#include "engine/render/room_renderer.h"

/* Placeholder until the room-mode renderer lands: nothing renders the direct
 * sound, so every block fails. */
int32_t room_setup_source(source_params*, work_area*, const hrtf_data*)
{
    return ENGINE_SUCCESS;
}

int32_t room_submit_idata(source_params*, work_area*, const float*)
{
    return ENGINE_SUCCESS;
}

int32_t room_produce_support(source_params*, work_area*)
{
    return ENGINE_SUCCESS;
}

int32_t room_produce_odata(source_params*, work_area*, const hrtf_data*, const hrtf_hash*, float*,
                           float*)
{
    return INTERNAL_FAILURE;
}

void snapshot_midpoint(const double a[3], const double b[3], double out[3], int32_t)
{
    for (int c = 0; c < 3; ++c)
        out[c] = (a[c] + b[c]) * 0.5;
}
