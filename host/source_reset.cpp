#include <cstring>

#include "host/fftw_planner.h"
#include "host/logger.h"
#include "host/lu_listener.h"
#include "host/lu_source.h"
#include "host/pose_mapping.h"
#include "host/source_settings.h"

namespace {

uint32_t reset_thread_entry(void* argument)
{
    luSource* source = static_cast<luSource*>(argument);
    luSource::ResetSoundSourceCallback(source, &source->_reset);
    return 0;
}

}  // namespace

void luSource::ResetSoundSource(double e1, double e2, double e3, double s1, double s2, double s3,
                                double l1, double l2, double l3, double room_x, double room_y,
                                double room_z, double wall1, double wall2, double wall3,
                                double wall4, double wall5, double wall6, double response_seconds,
                                uint32_t support_order)
{
    Log("luSource - ResetSoundSource enter");
    // A fast source renders from the shared cache with a fast work area; a
    // room-mode pair swapped in would not match it. Its live pair is kept.
    if (_fast) {
        _last_error = INVALID_PARAMETER;
        return;
    }
    EnsureThreadSafePlanner();
    platform_lock_enter(&_lock);
    // The shutdown or the destruction has begun: the data set may be going,
    // and the source with it.
    if (ShuttingDown()) {
        platform_lock_leave(&_lock);
        return;
    }
    // From zero, so that no copy of the live pair survives in the block of a
    // request that fails before its swap.
    std::memset(&_reset, 0, sizeof(_reset));
    _reset.hrtf = _listener ? &_listener->_hrtf : nullptr;
    const double values[19] = {e1,
                               e2,
                               e3,
                               s1,
                               s2,
                               s3,
                               l1,
                               l2,
                               l3,
                               room_x,
                               room_y,
                               room_z,
                               wall1,
                               wall2,
                               wall3,
                               wall4,
                               wall5,
                               wall6,
                               response_seconds};
    std::memcpy(_reset.values, values, sizeof(values));
    _reset.unit_scale = _unit_scale;
    _reset.max_distance = _max_distance;
    _reset.min_distance = _min_distance;
    _reset.support_order = support_order;
    _reset.block_length = _block_length;
    _reset.params.occluder = _params.occluder;

    if (platform_thread_start(&_reset_thread, reset_thread_entry, this) == 0) {
        platform_thread_wait(&_reset_thread);
        platform_thread_close(&_reset_thread);
        platform_lock_leave(&_lock);
        Log("luSource - ResetSoundSource exit");
        return;
    }
    LogCode("luSource - ResetSoundSource thread create", INTERNAL_FAILURE);
    _last_error = INTERNAL_FAILURE;
    platform_lock_leave(&_lock);
}

void luSource::ResetSoundSourceCallback(luSource* source, luResetBlock* reset)
{
    source->Log("luSource - ResetSoundSource callback thread entered.");
    const double* v = reset->values;
    const double scale = reset->unit_scale;
    RoomSettings settings;
    settings.block_length = reset->block_length;
    settings.sample_rate = reset->hrtf ? reset->hrtf->sample_rate : 0;
    settings.seconds = v[18];
    // The order arrives unsigned; compared as signed, as at creation.
    settings.support_order = (int32_t)reset->support_order;
    settings.min_distance = (double)reset->min_distance;
    settings.max_distance = (double)reset->max_distance;
    settings.overlap = source->_overlap;
    settings.room[0] = v[9];
    settings.room[1] = v[10];
    settings.room[2] = v[11];
    for (int wall = 0; wall < 6; ++wall)
        settings.walls[wall] = v[12 + wall];
    settings.scale = scale;
    WorldToEngineFrame(v, v[3], v[4], v[5], scale, settings.source_position);
    WorldToEngineFrame(v, v[6], v[7], v[8], scale, settings.listener_position);
    for (int axis = 0; axis < 3; ++axis)
        settings.listener_position[axis] += kListenerOffset[axis] * scale;
    occluder* attached = reset->params.occluder;
    FillRoomSettings(&reset->params, settings);
    // The set-up render refreshes the occluder's working copy, which the live
    // pair's blocks refresh too: it renders with a private copy of the given
    // vertices, and the new pair points at the attached record once it goes live.
    occluder setup_occluder;
    if (attached) {
        std::memset(&setup_occluder, 0, sizeof(setup_occluder));
        setup_occluder.vertex_count = attached->vertex_count;
        std::memcpy(setup_occluder.vertex_x, attached->vertex_x, sizeof(attached->vertex_x));
        std::memcpy(setup_occluder.vertex_y, attached->vertex_y, sizeof(attached->vertex_y));
        std::memcpy(setup_occluder.vertex_z, attached->vertex_z, sizeof(attached->vertex_z));
    }
    reset->params.occluder = attached ? &setup_occluder : nullptr;

    static const char kPrepare[] =
        "luSource - ResetSoundSource callback thread _luengine_prepare_work_area";
    static const char kSetup[] =
        "luSource - ResetSoundSource callback thread _luengine_setup_source";
    static const char kCleanup[] =
        "luSource - ResetSoundSource callback thread _luengine_cleanup_work_area";
    source->Log(kPrepare);
    int32_t rc = _luengine_prepare_work_area(&reset->params, &reset->work, reset->hrtf, nullptr);
    if (rc != ENGINE_SUCCESS) {
        reset->params.occluder = attached;
        source->LogCode(kPrepare, rc);
        source->_last_error = rc;
        return;
    }
    source->Log(kSetup);
    rc = _luengine_setup_source(&reset->params, &reset->work, reset->hrtf);
    reset->params.occluder = attached;
    if (rc != ENGINE_SUCCESS) {
        source->LogCode(kSetup, rc);
        source->_last_error = rc;
        // The prepared pair never went live: released at once, not left for
        // the next request to prepare over.
        RetireWorkArea(&reset->params, &reset->work);
        std::memset(&reset->work, 0, sizeof(reset->work));
        return;
    }
    source->Log("luSource - ResetSoundSource callback thread balanced returned to the universe");

    source->Log(kCleanup);
    {
        // The swap, the release of the old pair and the mute happen while no
        // block of the source runs: a block sees either pair whole, and the
        // first block after them is the muted one.
        std::lock_guard<BlockLock> block(source->_block_lock);
        source_params old_params = source->_params;
        work_area old_work = source->_work;
        source->_params = reset->params;
        source->_work = reset->work;
        // A source reset before its first start had no pair to release.
        if (old_work.magic == WORK_AREA_MAGIC)
            rc = RetireWorkArea(&old_params, &old_work);
        if (rc == ENGINE_SUCCESS)
            source->_mute_next_block = 1;
    }
    if (rc == ENGINE_SUCCESS) {
        source->Log("luSource - ResetSoundSource callback thread exit");
    } else {
        source->LogCode(kCleanup, rc);
        source->_last_error = rc;
    }
}
