/*
 * Tests and ends the life of a data set through its magic value, which cleanup clears so that a
 * second cleanup returns HRTF_DATA_NONINIT instead of releasing again.
 */
#include "engine/hrtf/hrtf_data_set.h"

#include <stdlib.h>

int32_t hrtf_data_ready(const hrtf_data* set)
{
    return (set != 0 && set->magic == HRTF_DATA_MAGIC) ? 1 : 0;
}

void release_hrtf_arrays(hrtf_data* set)
{
    if (set->owns_memory == 1) {
        // The rows go before the tables that hold their pointers; a null table ends its loop at
        // once.
        for (int32_t d = 0; set->hrir_left && d < set->direction_count; ++d)
            free(set->hrir_left[d]);
        for (int32_t d = 0; set->hrir_right && d < set->direction_count; ++d)
            free(set->hrir_right[d]);
        free(set->hrir_left);
        free(set->hrir_right);
        free(set->direction_grid);
        free(set->azimuths);
        free(set->elevations);
    }
    set->direction_grid = 0;
    set->elevations = 0;
    set->azimuths = 0;
    set->hrir_left = 0;
    set->hrir_right = 0;
}

int32_t _luengine_cleanup_hrtf(hrtf_data* set)
{
    if (!set)
        return NULL_ARGUMENT;
    if (set->magic != HRTF_DATA_MAGIC)
        return HRTF_DATA_NONINIT;
    release_hrtf_arrays(set);
    set->magic = 0;
    return ENGINE_SUCCESS;
}
