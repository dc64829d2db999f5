/*
 * Each entry point runs the shared checks, returns the first failing code, and otherwise branches
 * on room_mode to the room or fast renderer. The checks clamp the wall factors inside params, so
 * the settings can change even when a later check refuses the call.
 */
#include "engine/render/fast_renderer.h"
#include "engine/render/room_renderer.h"
#include "engine/render/source_checks.h"

int32_t _luengine_setup_source(source_params* params, work_area* work, const hrtf_data* hrtf)
{
    const void* required[] = {params, work, hrtf};
    int32_t rc = run_entry_checks(CHECKS_PREPARED_WITH_HRTF, required, 3, params, hrtf, work);
    if (rc != ENGINE_SUCCESS)
        return rc;
    // CHECK_UNCHANGED has matched this room_mode with the work area's, so the branch agrees with
    // the buffers prepared.
    return params->room_mode ? room_setup_source(params, work, hrtf) : ENGINE_SUCCESS;
}

int32_t _luengine_submit_idata(source_params* params, work_area* work, const float* in)
{
    const void* required[] = {params, work, in};
    // A null hrtf passes because CHECKS_PREPARED omits the magic step that would read it.
    int32_t rc = run_entry_checks(CHECKS_PREPARED, required, 3, params, 0, work);
    if (rc != ENGINE_SUCCESS)
        return rc;
    return params->room_mode ? room_submit_idata(params, work, in)
                             : fast_submit_idata(params, work, in);
}

int32_t _luengine_produce_support(source_params* params, work_area* work)
{
    const void* required[] = {params, work};
    int32_t rc = run_entry_checks(CHECKS_PREPARED, required, 2, params, 0, work);
    if (rc != ENGINE_SUCCESS)
        return rc;
    return params->room_mode ? room_produce_support(params, work) : ENGINE_SUCCESS;
}

int32_t _luengine_produce_odata(source_params* params, work_area* work, const hrtf_data* hrtf,
                                const hrtf_hash* hash, float* out_left, float* out_right)
{
    // hash is not listed, so a null one reaches the renderer instead of returning NULL_ARGUMENT.
    const void* required[] = {params, work, hrtf, out_left, out_right};
    int32_t rc = run_entry_checks(CHECKS_PREPARED_WITH_HRTF, required, 5, params, hrtf, work);
    if (rc != ENGINE_SUCCESS)
        return rc;
    return params->room_mode ? room_produce_odata(params, work, hrtf, hash, out_left, out_right)
                             : fast_produce_odata(params, work, hrtf, hash, out_left, out_right);
}
