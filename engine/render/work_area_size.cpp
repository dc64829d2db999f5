/* Size of the caller block that a work area is carved from. */
#include "engine/render/work_area_size.h"

#include "engine/hrtf/partition_count.h"
#include "engine/render/source_checks.h"

int32_t work_area_pool_size(const source_params* params, const hrtf_data* hrtf,
                            uint32_t* size_out)
{
    const uint64_t b = (uint64_t)(uint32_t)params->block_length;
    const uint64_t f = (uint64_t)(uint32_t)hrtf->hrir_length;
    uint64_t size;
    if (params->room_mode) {
        const uint64_t l = (uint64_t)(uint32_t)params->response_length;
        const uint64_t p = l / b;
        const int32_t side = 2 * params->max_order + 1;
        const uint64_t bitmap = (uint64_t)(uint32_t)(side * side * side / 8);
        /* 3 x 4096 alignment, 18432 band basis, 384 band filter, 504
         * snapshots, 80 frame table and the bitmap's extra byte. */
        size = 204u * b + 8u * l + 12u * f + 24u * p + 48u * b * p + bitmap + 31689u;
    } else {
        int32_t partitions = 0;
        const int32_t rc =
            hrir_partition_count(hrtf->hrir_length, params->block_length, &partitions);
        if (rc != ENGINE_SUCCESS)
            return rc;
        const uint64_t p2 = (uint64_t)partitions;
        size = 92u * b + 8u * p2 + 16u * b * p2 + 4096u;
    }
    if (size > UINT32_MAX)
        return MALLOC_FAILURE;
    *size_out = (uint32_t)size;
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
