#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/logger.h"
#include "host/lu_source.h"

void luSource::SetOccluder(const float* data, int32_t count)
{
    Log("luSource: SetOccluder called");
    // More vertices than a record holds never reach it: refused before
    // anything is attached, with the code the engine's check gives for it.
    if (count > OCCLUDER_MAX_VERTICES) {
        _last_error = INVALID_OCCLUDER;
        return;
    }
    if (!data && count > 0) {
        _last_error = NULL_ARGUMENT;
        return;
    }
    occluder* record = static_cast<occluder*>(std::calloc(1, sizeof(occluder)));
    if (!record) {
        _last_error = MALLOC_FAILURE;
        return;
    }
    // The record is filled and checked before its pointer is published, so a
    // block in progress never reads a half-written record.
    record->vertex_count = count;
    LogCode("luSource: number of vertices: ", count);
    double* coordinates[3] = {record->vertex_x, record->vertex_y, record->vertex_z};
    for (int32_t i = 0; i < count; ++i) {
        for (int axis = 0; axis < 3; ++axis) {
            const float value = data[3 * i + axis];
            char text[64];
            std::snprintf(text, sizeof(text), "pData[] = %f", (double)value);
            Log(text);
            coordinates[axis][i] = (double)value;
        }
        Log("");
    }
    const int32_t rc = _luengine_check_occluder(record);
    // Published while no block runs and no reset renders with the record it
    // replaces (a reset holds _lock throughout); that record is then read by
    // nothing and freed.
    occluder* replaced;
    platform_lock_enter(&_lock);
    {
        std::lock_guard<BlockLock> block(_block_lock);
        replaced = _params.occluder;
        _params.occluder = record;
    }
    platform_lock_leave(&_lock);
    std::free(replaced);
    if (rc == ENGINE_SUCCESS) {
        Log("luSource: SetOccluder exit");
    } else {
        LogCode("luSource _luengine_check_occluder failure: ", rc);
        _last_error = rc;
    }
}
