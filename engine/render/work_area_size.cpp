/* Size of the caller block that a work area is carved from. */
#include "engine/render/work_area_size.h"

#include <string.h>

#include "engine/render/source_checks.h"
#include "engine/render/work_area_layout.h"

int32_t work_area_pool_size(const source_params* params, const hrtf_data* hrtf, uint32_t* size_out)
{
    /* The preparation's own carving sequence, over a record that only holds
     * the dimensions and a source that only counts. */
    work_area layout;
    memset(&layout, 0, sizeof(layout));
    set_work_area_dimensions(&layout, params);
    buffer_source counter = buffer_counter();
    const int32_t rc = params->room_mode ? take_room_buffers(&layout, hrtf, &counter)
                                         : take_fast_buffers(&layout, hrtf, &counter);
    if (rc != ENGINE_SUCCESS)
        return rc;
    if (counter.counted > UINT32_MAX)
        return MALLOC_FAILURE;
    *size_out = (uint32_t)counter.counted;
    return ENGINE_SUCCESS;
}

int32_t _luengine_query_work_area_mempool_size(source_params* params, const hrtf_data* hrtf,
                                               uint32_t* size_out)
{
    const void* required[] = {params, hrtf, size_out};
    int32_t rc = run_entry_checks(CHECKS_QUERY_PREPARE, required, 3, params, hrtf, 0);
    if (rc != ENGINE_SUCCESS)
        return rc;
    *size_out = 0;
    return work_area_pool_size(params, hrtf, size_out);
}
