#include "engine/render/source_checks.h"

#include <emmintrin.h>
#include <math.h>
#include <stddef.h>
#include <string.h>

#include "engine/common/isa_level.h"
#include "engine/render/value_scan_kernels.h"

/* The geometry's seven triples are read as one run of 21 values. */
static_assert(sizeof(geometry_block) == GEOMETRY_VALUES * sizeof(double),
              "geometry_block holds exactly its 21 values");

/* The builds side by side, one per instruction set; both answer alike. */
typedef struct value_scan_build {
    value_scan_kernel any_nan;
    value_scan_kernel any_outside_unit;
} value_scan_build;

static const value_scan_build SSE2_BUILD = {any_nan_sse2, any_outside_unit_sse2};
static const value_scan_build AVX_BUILD = {any_nan_avx, any_outside_unit_avx};

/* The widest build the machine runs (or VM3D_ISA allows), chosen once. */
static const value_scan_build* chosen_build(void)
{
    static const value_scan_build* const build = isa_level() >= ISA_AVX ? &AVX_BUILD : &SSE2_BUILD;
    return build;
}

/* The geometry, the wall factors and the order gains lie back to back: one
 * run of 21 + 288 + 128 values for the scan. */
static_assert(offsetof(source_params, wall_reflection) ==
                  offsetof(source_params, geometry) + sizeof(geometry_block),
              "wall factors follow the geometry");
static_assert(offsetof(source_params, order_gain) ==
                  offsetof(source_params, wall_reflection) + 6 * BAND_COUNT * sizeof(double),
              "order gains follow the wall factors");

int32_t params_have_nan(const source_params* params)
{
    const int32_t found =
        (params->source_yaw != params->source_yaw) |
        (params->distance_softening != params->distance_softening) |
        (params->min_distance != params->min_distance) |
        (params->audible_range != params->audible_range) |
        chosen_build()->any_nan((const double*)(const void*)&params->geometry,
                                GEOMETRY_VALUES + 6 * BAND_COUNT + MAX_REFLECTION_ORDER);
    return found ? -1 : 0;
}

static int32_t is_switch(int32_t value)
{
    return value == 0 || value == 1;
}

int32_t validate_source_params(source_params* params)
{
    const source_params* p = params;
    if (p->response_length < 1)
        return -1;
    if (p->block_length < 1)
        return -1;
    const double* room = p->geometry.room_size;
    if (!(room[0] > 0.0) || !(room[1] > 0.0) || !(room[2] > 0.0))
        return -1;
    if (p->early_order_limit < 1 || p->support_order_limit < 1)
        return -1;
    if (p->early_order_limit > p->max_order || p->support_order_limit > p->max_order)
        return -1;
    /* order_gain has one entry per order, and the visited bitmap grows with
     * the cube of the order bound: nothing above the table's length. */
    if (p->max_order > MAX_REFLECTION_ORDER)
        return -1;
    if (p->block_length % 2 != 0)
        return -1;
    if (p->response_length % p->block_length != 0)
        return -1;
    if (!is_switch(p->room_mode) || !is_switch(p->interpolate_hrir) || !is_switch(p->path_jitter) ||
        !is_switch(p->overlap_mode))
        return -1;
    if (p->crossfade_length < 0 || p->crossfade_length > p->block_length)
        return -1;
    if (p->coordinate_mode != 0 && p->coordinate_mode != 2)
        return -1;

    /* max(f, 0) then min(that, 1), two factors per instruction. The
     * operand order keeps the scalar rule's results exactly: maxpd/minpd
     * return their second operand for a value that is not a number and for
     * equal values, so -0.0 and NaN pass unchanged. */
    double* factor = (double*)(void*)params->wall_reflection;
    /* Factors are nearly always in range already; a value the clamp leaves
     * as it is (in [0, 1], -0.0 or not a number: neither below 0 nor above 1)
     * needs no store, so the stores run only when some factor is outside. */
    if (!chosen_build()->any_outside_unit(factor, 6 * BAND_COUNT))
        return 0;
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0);
    for (int32_t i = 0; i < 6 * BAND_COUNT; i += 2) {
        const __m128d f = _mm_max_pd(zero, _mm_loadu_pd(factor + i));
        _mm_storeu_pd(factor + i, _mm_min_pd(one, f));
    }
    return 0;
}

int32_t source_in_room(const source_params* params)
{
    if (params->faces)
        return 0;
    const geometry_block* g = &params->geometry;
    for (int32_t axis = 0; axis < 3; ++axis) {
        const double h = g->room_size[axis] / 2.0;
        const double s = g->source_position[axis];
        if (!(-h <= s && s <= h))
            return -1;
    }
    return 0;
}

int32_t work_area_matches(const source_params* params, const work_area* work)
{
    if (work->max_order < params->early_order_limit ||
        work->max_order < params->support_order_limit)
        return -1;
    if (params->block_length != work->block_length ||
        params->response_length != work->response_length ||
        params->overlap_mode != work->overlap_mode || params->room_mode != work->room_mode)
        return -1;
    return 0;
}

void attach_geometry(const source_params* params, work_area* work)
{
    memcpy(work->current_geometry, &params->geometry, sizeof(geometry_block));
    work->coordinate_mode = params->coordinate_mode;
}

void compute_walls_flat(const source_params* params, work_area* work)
{
    int32_t flat = 1;
    for (int32_t w = 0; w < 6 && flat; ++w)
        for (int32_t b = 1; b < BAND_COUNT; ++b)
            if (params->wall_reflection[w][b] != params->wall_reflection[w][0]) {
                flat = 0;
                break;
            }
    work->walls_flat = flat;
}

int32_t run_entry_checks(uint32_t steps, const void* const* required, int32_t required_count,
                         source_params* params, const hrtf_data* hrtf, const work_area* work)
{
    for (int32_t i = 0; i < required_count; ++i)
        if (!required[i])
            return NULL_ARGUMENT;

    /* A step whose record was left out of the required list still never
     * dereferences a null pointer. */
    const uint32_t params_steps =
        CHECK_NOT_A_NUMBER | CHECK_VALIDATION | CHECK_SOURCE_IN_ROOM | CHECK_UNCHANGED;
    if (((steps & CHECK_HRTF_MAGIC) && !hrtf) ||
        ((steps & (CHECK_WORK_AREA_MAGIC | CHECK_UNCHANGED)) && !work) ||
        ((steps & params_steps) && !params))
        return NULL_ARGUMENT;

    if ((steps & CHECK_HRTF_MAGIC) && hrtf->magic != HRTF_DATA_MAGIC)
        return HRTF_DATA_NONINIT;
    if ((steps & CHECK_WORK_AREA_MAGIC) && work->magic != WORK_AREA_MAGIC)
        return WORK_AREA_NONINIT;
    if ((steps & CHECK_NOT_A_NUMBER) && params_have_nan(params) != 0)
        return NOT_A_NUMBER;
    if ((steps & CHECK_VALIDATION) && validate_source_params(params) != 0)
        return INVALID_PARAMETER;
    if ((steps & CHECK_SOURCE_IN_ROOM) && source_in_room(params) != 0)
        return SOURCE_OUT_OF_RANGE;
    if ((steps & CHECK_UNCHANGED) && work_area_matches(params, work) != 0)
        return ILLEGAL_UPDATE;
    return ENGINE_SUCCESS;
}
