/*
 * Runs one sound source through the engine, from filling its settings to releasing its state.
 * Depending on the engine type, the constructor or StartSource prepares the work area, creates the
 * sample buffers and, for a fast source, takes a counted reference on a spectrum cache shared per
 * data set. Each block then copies the left channel to the input, passes through the submit,
 * support and output steps, and is written back as scaled stereo. The block lock keeps control
 * calls from changing what a block reads. Destruction first stops blocks and waits for resets, and
 * only then frees anything.
 */
#include "host/lu_source.h"

#include <cstdlib>
#include <cstring>

#include "host/caller_block.h"
#include "host/engine_types.h"
#include "host/fftw_planner.h"
#include "host/logger.h"
#include "host/lu_listener.h"
#include "host/source_settings.h"

std::map<const hrtf_data*, luSharedHash> luSource::_shared_hashes;
std::mutex luSource::_shared_hashes_lock;
std::atomic<int32_t> luSource::_next_process_id{0};
// Zero has bit 32 clear and so means no level has been taken. A taken level of 0.0 still differs
// from it, because it is stored as 4294967296 (bit 32 set, float bits 0).
std::atomic<uint64_t> luSource::_base_level{0};
void (*luSource::_on_destroy)(luSource* source) = nullptr;

// Bytes of the three sample buffers: input 2B, left B, right B floats.
static uint64_t buffer_bytes(uint32_t block_length)
{
    // The three buffers hold 4B floats of 4 bytes, so a block length of 512 gives 8192 bytes. The
    // length is widened before the multiplication so that a large one cannot wrap at 32 bits.
    return 16 * (uint64_t)block_length;
}

static bool block_length_usable(uint32_t block_length)
{
    return block_length != 0 && block_length % 2 == 0;
}

static const hrtf_data* listener_set(luListener* listener)
{
    return listener ? &listener->_hrtf : nullptr;
}

// The cache a fast source without a reference hands to the engine: never
// built, so its blocks fail with HRTF_HASH_NONINIT.
static const hrtf_hash kUnbuiltHash = {};

luSource::luSource(double room_x, double room_y, double room_z, double wall1, double wall2,
                   double wall3, double wall4, double wall5, double wall6, double min_distance,
                   double max_distance, double response_seconds, int32_t support_order,
                   luListener* listener, Logger* logger, uint32_t block_length, double unit_scale,
                   uint32_t engine_type, uint8_t fast, uint8_t overlap)
    : _overlap(overlap ? 1 : 0),
      _fast(fast ? 1 : 0),
      _mute_next_block(0),
      _shutting_down(0),
      _unit_scale(unit_scale),
      _listener_quaternion{0.0, 0.0, 0.0, 0.0},
      _frame_origin{0.0, 0.0, 0.0},
      _engine_type(engine_type),
      _input(nullptr),
      _output_left(nullptr),
      _output_right(nullptr),
      _volume(2.0f),
      _max_distance((float)max_distance),
      _min_distance((float)min_distance),
      _last_error(0),
      _block_length(block_length),
      _pool(nullptr),
      _logger(logger),
      _listener(listener),
      _users(0),
      _queried_block_bytes(0),
      _hash_ref(nullptr),
      _started(false),
      _own_buffers(false)
{
    EnsureThreadSafePlanner();
    // These records must be cleared before the first early return below: the destructor frees
    // _params.occluder and hands _work to the engine even for a source that was never prepared,
    // and StartSource decides by _work.magic.
    std::memset(&_params, 0, sizeof(_params));
    std::memset(&_work, 0, sizeof(_work));
    std::memset(&_reset, 0, sizeof(_reset));
    std::memset(&_reset_thread, 0, sizeof(_reset_thread));

    Log("luSource - ctor entered");
    LogCode("luSource dsp buffer size: ", (int32_t)block_length);
    // The lock is created ahead of the block length check because the destructor enters and
    // destroys it whichever way the constructor ended.
    platform_lock_init(&_lock);
    Log("luSource - Using windows critical section");

    // A block length of 0 would divide by zero in the response length and an
    // odd one cannot be rendered: nothing is prepared for either.
    if (!block_length_usable(block_length)) {
        _last_error = INVALID_PARAMETER;
        Log("luSource ctor completed");
        return;
    }

    RoomSettings settings;
    settings.block_length = block_length;
    settings.sample_rate = _listener ? _listener->_hrtf.sample_rate : 0;
    settings.seconds = response_seconds;
    settings.support_order = support_order;
    settings.min_distance = min_distance;
    settings.max_distance = max_distance;
    settings.overlap = _overlap;
    settings.room[0] = room_x;
    settings.room[1] = room_y;
    settings.room[2] = room_z;
    const double walls[6] = {wall1, wall2, wall3, wall4, wall5, wall6};
    std::memcpy(settings.walls, walls, sizeof(walls));
    settings.scale = unit_scale;
    // A placeholder pose until the first pose update, given in metres and converted to world
    // units: with a unit scale of 100 the source starts at (75, -100, 0).
    const double default_source[3] = {0.75, -1.0, 0.0};
    for (int axis = 0; axis < 3; ++axis) {
        settings.source_position[axis] = default_source[axis] * unit_scale;
        settings.listener_position[axis] = kListenerOffset[axis] * unit_scale;
    }
    FillRoomSettings(&_params, settings);
    if (_fast) {
        // Works on the record that FillRoomSettings has just written, so it has to come second; in
        // the other order the room settings would be written over the fast ones.
        ApplyFastSettings(&_params, block_length, unit_scale);
        Log("luSource::luSource - Fast spatialization in use.");
    }

    // Other engine types leave here with settings only and wait for StartSource. On this path the
    // buffers come last, so after any failure _input is still null and a block is refused with
    // WORK_AREA_NONINIT instead of reaching a half-prepared engine state.
    if (EngineTypePreparesAtCreation(engine_type)) {
        Log(engine_type == kEngineUnity ? "luSource::luSource - Using Unity Engine"
                                        : "luSource::luSource - Using Generic Engine");
        int32_t rc =
            _luengine_prepare_work_area(&_params, &_work, listener_set(_listener), nullptr);
        if (rc != ENGINE_SUCCESS) {
            LogCode("luSource _luengine_prepare_work_area failure: ", rc);
            _last_error = rc;
            return;
        }
        Log("luSource _luengine_prepare_work_area success");
        rc = _luengine_setup_source(&_params, &_work, listener_set(_listener));
        if (rc != ENGINE_SUCCESS) {
            LogCode("luSource: _luengine_setup_source failure: ", rc);
            _last_error = rc;
            return;
        }
        if (_fast) {
            rc = AcquireHrtfHash(listener_set(_listener), (int32_t)block_length);
            if (rc != ENGINE_SUCCESS) {
                _last_error = rc;
                return;
            }
        }
        Log("luSource _luengine_setup_source success");
        CreateBuffers();
        if (!_started)
            return;
        _name = "ProcessID_" + std::to_string(_next_process_id.fetch_add(1));
        Log("Created ProcessID: " + _name);
    }
    Log("luSource ctor completed");
}

luSource::~luSource()
{
    // The hook runs while the source is still whole, so whoever holds a binding to it can drop
    // that before the teardown starts.
    if (_on_destroy)
        _on_destroy(this);
    Log("luSource dtor on: " + _name);
    // Blocks stop, and a reset or occluder change of another thread ends
    // (a later reset does nothing), before anything is released.
    BeginShutdown();
    WaitForReset();
    platform_lock_destroy(&_lock);

    // No block runs from here on: the attached occluder (the only record
    // left, SetOccluder frees those it replaces) and the engine state go.
    std::free(_params.occluder);
    // Cleared before RetireWorkArea below, which passes _params to the engine and would otherwise
    // hand it a freed record. The pointer in the reset settings is cleared without a free, so the
    // record is released once.
    _params.occluder = nullptr;
    _reset.params.occluder = nullptr;

    // The log and the stored code follow the cleanup's answer; the release
    // happens whatever it answered.
    bool logged_failure = false;
    const int32_t rc = RetireWorkArea(&_params, &_work);
    if (rc != ENGINE_SUCCESS) {
        LogCode("luSource: dtor _luengine_cleanup_work_area failure: ", rc);
        _last_error = rc;
        logged_failure = true;
    } else {
        Log("luSource: dtor _luengine_cleanup_work_area completed.");
    }

    // After a logged failure the remaining releases run without lines of
    // their own, so the log reads as the failed cleanup left it.
    if (!ReleaseHrtfHash(!logged_failure))
        logged_failure = true;

    // With a caller's block the three buffers lie inside that block, which stays the caller's to
    // release.
    if (!_pool) {
        ReleaseBuffers();
        if (!logged_failure)
            Log("luSource dtor internal memory cleaned up.");
    }
    if (!logged_failure) {
        _next_process_id = 0;
        Log("luSource dtor completed.");
    }
    _name.clear();
}

// The order is fixed: refusals first, before anything is changed, then buffers, work area, setup
// and cache. Once the buffers exist the source counts as started even if a later step fails, so
// another call is refused with ILLEGAL_UPDATE. Failures show only in _last_error.
void luSource::StartSource(void* pool)
{
    Log("luSource:StartSource called.");
    // A second start would replace live buffers and prepare over a live work
    // area (and take a second cache reference): refused. So is a start of a
    // source its creation prepared.
    if (_started ||
        (_work.magic == WORK_AREA_MAGIC && EngineTypePreparesAtCreation(_engine_type))) {
        _last_error = ILLEGAL_UPDATE;
        return;
    }
    if (!block_length_usable(_block_length)) {
        _last_error = INVALID_PARAMETER;
        return;
    }
    // The caller sized the block by the last query; a reset since then may
    // need more (a longer response). Nothing is written into such a block.
    uint64_t needed = 0;
    // The comparison needs both a caller block and an earlier successful query. If the size cannot
    // be worked out now, the start is not refused here but goes on to the preparation, which
    // reports its own code. For example, a block sized by an answer of 100000 bytes is refused
    // when the settings now need 120000.
    if (pool && _queried_block_bytes != 0 && CallerBlockBytes(&needed) == ENGINE_SUCCESS &&
        needed > _queried_block_bytes) {
        if (_logger && _logger->Enabled())
            Log("luSource:StartSource caller block too small, bytes needed: " +
                std::to_string(needed));
        _last_error = ILLEGAL_UPDATE;
        return;
    }
    _pool = static_cast<uint8_t*>(AlignCallerBlock(pool));
    CreateBuffers();
    if (!_started)
        return;
    // A reset before the start left its pair prepared: released, and the same
    // settings prepared again below, into the caller's block when one is given.
    if (_work.magic == WORK_AREA_MAGIC)
        RetireWorkArea(&_params, &_work);
    // CreateBuffers has moved _pool past the sample buffers, so the engine gets the part of the
    // caller's block behind them: with a block length of 512 that is 8192 bytes after the aligned
    // start. This is why the buffers are created before the preparation.
    int32_t rc = _luengine_prepare_work_area(&_params, &_work, listener_set(_listener), _pool);
    if (rc != ENGINE_SUCCESS) {
        LogCode("luSource _luengine_prepare_work_area failure: ", rc);
        _last_error = rc;
        return;
    }
    rc = _luengine_setup_source(&_params, &_work, listener_set(_listener));
    if (rc != ENGINE_SUCCESS) {
        LogCode("luSource _luengine_setup_source failure: ", rc);
        _last_error = rc;
        return;
    }
    // Unlike in the constructor, the buffers already exist when the cache fails here. Blocks
    // therefore still run up to the output step, where BlockHash supplies the unbuilt cache and
    // the engine refuses it.
    if (_fast) {
        rc = AcquireHrtfHash(listener_set(_listener), (int32_t)_block_length);
        if (rc != ENGINE_SUCCESS)
            _last_error = rc;
    }
}

// Adds up in 64 bits, since the engine's 32-bit size plus the buffers may exceed 32 bits. The
// slack covers the bytes lost when StartSource moves the block's start up to an aligned address.
int32_t luSource::CallerBlockBytes(uint64_t* bytes)
{
    uint32_t size = 0;
    const int32_t rc =
        _luengine_query_work_area_mempool_size(&_params, listener_set(_listener), &size);
    *bytes =
        rc == ENGINE_SUCCESS ? (uint64_t)size + buffer_bytes(_block_length) + kCallerBlockSlack : 0;
    return rc;
}

uint64_t luSource::QuerySourceAvailMem()
{
    Log("luSource: QuerySourceAvailMem");
    uint64_t bytes = 0;
    const int32_t rc = CallerBlockBytes(&bytes);
    if (rc != ENGINE_SUCCESS) {
        LogCode("luSource: _luengine_query_work_area_mempool_size failure: ", rc);
        _last_error = rc;
        return 0;
    }
    // Only a successful answer is remembered; a failed query leaves the previous one in force for
    // the check in StartSource.
    _queried_block_bytes = bytes;
    return bytes;
}

bool luSource::ShuttingDown()
{
    if (!_shutting_down)
        return false;
    Log("luSource::ShuttingDown!");
    return true;
}

// Sets _started only when all three buffers exist. In a caller's block they lie back to back: with
// a block length of 4, floats 0-7 are the input, 8-11 the left output and 12-15 the right, and
// _pool then moves on by 64 bytes.
void luSource::CreateBuffers()
{
    const size_t b = _block_length;
    if (_pool) {
        Log("luSource: CreateBuffers - 3rd party pool allocation");
        std::memset(_pool, 0, (size_t)buffer_bytes(_block_length));
        _input = reinterpret_cast<float*>(_pool);
        _output_left = _input + 2 * b;
        _output_right = _output_left + b;
        _pool += buffer_bytes(_block_length);
        _own_buffers = false;
        _started = true;
        return;
    }
    Log("luSource: CreateBuffers - internal allocation");
    _input = static_cast<float*>(std::calloc(2 * b, sizeof(float)));
    _output_left = static_cast<float*>(std::calloc(b, sizeof(float)));
    _output_right = static_cast<float*>(std::calloc(b, sizeof(float)));
    if (!_input || !_output_left || !_output_right) {
        // Some of the three allocations may have succeeded. _own_buffers is still false, but _pool
        // is null on this path, which is enough for ReleaseBuffers to free them.
        ReleaseBuffers();
        _last_error = MALLOC_FAILURE;
        return;
    }
    _own_buffers = true;
    _started = true;
}

// The first source of a data set builds the cache and later ones only count themselves in: two
// sources give refs 1, then 2. Releasing goes back to 1, which keeps the cache, and then to 0,
// which cleans it up.
int32_t luSource::AcquireHrtfHash(const hrtf_data* hrtf, int32_t block_length)
{
    // A source holds at most one reference, matching the single one its destructor gives back.
    if (_hash_ref)
        return ENGINE_SUCCESS;
    // Held through a build too: only control threads take it.
    std::lock_guard<std::mutex> hold(_shared_hashes_lock);
    auto found = _shared_hashes.find(hrtf);
    if (found == _shared_hashes.end()) {
        // Built in place (the entry starts zeroed); a failed build leaves no entry.
        found = _shared_hashes.emplace(hrtf, luSharedHash{}).first;
        const int32_t rc =
            _luengine_prepare_hrtf_hash(hrtf, block_length, &found->second.hash, nullptr);
        if (rc != ENGINE_SUCCESS) {
            _shared_hashes.erase(found);
            return rc;
        }
    }
    ++found->second.refs;
    _hash_ref = &found->second;
    return ENGINE_SUCCESS;
}

// With `log` false the cache is released just the same, but the engine's code is neither logged
// nor stored and the answer is true. A source without a reference also answers true.
bool luSource::ReleaseHrtfHash(bool log)
{
    luSharedHash* shared = _hash_ref;
    if (!shared)
        return true;
    std::lock_guard<std::mutex> hold(_shared_hashes_lock);
    _hash_ref = nullptr;
    if (--shared->refs > 0)
        return true;
    if (log)
        Log("luSource: dtor _luengine_cleanup_hrtf_hash called.");
    const int32_t rc = _luengine_cleanup_hrtf_hash(&shared->hash);
    // The reference records no key, so the entry is found by the address of its value. It is
    // erased only after the engine's cleanup, because the cache record lives inside the map node.
    for (auto entry = _shared_hashes.begin(); entry != _shared_hashes.end(); ++entry) {
        if (&entry->second == shared) {
            _shared_hashes.erase(entry);
            break;
        }
    }
    if (!log)
        return true;
    if (rc != ENGINE_SUCCESS) {
        LogCode("luSource: dtor _luengine_cleanup_hrtf_hash failure: ", rc);
        _last_error = rc;
        return false;
    }
    Log("luSource: dtor _luengine_cleanup_hrtf_hash completed.");
    return true;
}

int32_t luSource::SharedHashRefs(const hrtf_data* hrtf)
{
    std::lock_guard<std::mutex> hold(_shared_hashes_lock);
    auto found = _shared_hashes.find(hrtf);
    return found == _shared_hashes.end() ? 0 : found->second.refs;
}

// Reads without _shared_hashes_lock, so a block never waits for another source's cache build. This
// source's own reference keeps the entry from being erased meanwhile.
const hrtf_hash* luSource::BlockHash() const
{
    return _hash_ref ? &_hash_ref->hash : &kUnbuiltHash;
}

void luSource::BeginShutdown()
{
    // The mark is atomic, yet it is set under the control side of the lock: taking that side waits
    // for a block in progress, and each later block finds the mark at its first check.
    std::lock_guard<BlockLock> block(_block_lock);
    _shutting_down = 1;
}

// Entering the lock is the whole wait, since a reset or occluder change holds it while it works.
// The lock is recursive, so a thread that already holds it passes straight through.
void luSource::WaitForReset()
{
    platform_lock_enter(&_lock);
    platform_lock_leave(&_lock);
}

// Only stores the values; the next posed block maps them. All seven change under one hold, so a
// block cannot combine a new orientation with an old origin. Until the first call they are all
// zero.
void luSource::SetListenerOrientation(double q1, double q2, double q3, double q4, double e1,
                                      double e2, double e3)
{
    std::lock_guard<BlockLock> block(_block_lock);
    _listener_quaternion[0] = q1;
    _listener_quaternion[1] = q2;
    _listener_quaternion[2] = q3;
    _listener_quaternion[3] = q4;
    _frame_origin[0] = e1;
    _frame_origin[1] = e2;
    _frame_origin[2] = e3;
}

void luSource::SetVolume(float volume)
{
    std::lock_guard<BlockLock> block(_block_lock);
    _volume = volume;
}

void luSource::ProcessPosedSoundBuffer(const double source_position[3],
                                       const double listener_position[3], float* buffer,
                                       int32_t count)
{
    BlockLock::BlockHold block(_block_lock);
    MapPoseUnity(_frame_origin[0], _frame_origin[1], _frame_origin[2], source_position[0],
                 source_position[1], source_position[2], listener_position[0], listener_position[1],
                 listener_position[2], _listener_quaternion[0], _listener_quaternion[1],
                 _listener_quaternion[2], _listener_quaternion[3]);
    // The block side is already held here, so the inner method is called; ProcessSoundBuffer would
    // take it a second time.
    ProcessBlock(buffer, count);
}

void luSource::ProcessSoundBuffer(float* buffer, int32_t count)
{
    BlockLock::BlockHold block(_block_lock);
    ProcessBlock(buffer, count);
}

// The caller's buffer is written only by the mute step and by the final loop, so each early return
// leaves the input samples in it.
void luSource::ProcessBlock(float* buffer, int32_t count)
{
    if (ShuttingDown()) {
        Log("ProcessSoundBuffer exiting.");
        return;
    }
    // Only whole blocks of this source's length reach its buffers.
    if (!buffer || !_input) {
        _last_error = WORK_AREA_NONINIT;
        return;
    }
    // Negative counts are sorted out first because the cast would turn them into huge values, and
    // the doubling is done in 64 bits so that it cannot wrap. A block length of 512 accepts a
    // count of 1024 and nothing else.
    if (count < 0 || (uint64_t)count != 2 * (uint64_t)_block_length) {
        _last_error = INVALID_PARAMETER;
        return;
    }
    const int32_t n = count / 2;
    // The mute lasts for one block, which is not submitted to the engine; the flag is cleared only
    // once a valid block has been silenced.
    if (_mute_next_block) {
        std::memset(buffer, 0, sizeof(float) * 2 * (size_t)n);
        _mute_next_block = 0;
        return;
    }
    // Takes every second float: L0 R0 L1 R1 becomes L0 L1, and the right channel is dropped. This
    // fills the first B floats of the 2B-float input buffer.
    for (int32_t i = 0; i < n; ++i)
        _input[i] = buffer[2 * i];
    if (ShuttingDown()) {
        Log("ProcessSoundBuffer _luengine_submit_idata exiting.");
        return;
    }
    int32_t rc = _luengine_submit_idata(&_params, &_work, _input);
    // A refused submit is logged without its code and leaves _last_error as it was, unlike
    // failures of the two steps that follow.
    if (rc != ENGINE_SUCCESS) {
        Log("luSource: ProcessSoundBuffer setting up so no sound!");
        return;
    }
    if (ShuttingDown()) {
        Log("ProcessSoundBuffer _luengine_produce_support exiting.");
        return;
    }
    rc = _luengine_produce_support(&_params, &_work);
    if (rc != ENGINE_SUCCESS) {
        LogCode("luSource: ProcessSoundBuffer _luengine_produce_support fail: ", rc);
        _last_error = rc;
        return;
    }
    if (ShuttingDown()) {
        Log("ProcessSoundBuffer _luengine_produce_odata exiting.");
        return;
    }
    rc = _luengine_produce_odata(&_params, &_work, listener_set(_listener),
                                 _fast ? BlockHash() : nullptr, _output_left, _output_right);
    if (rc != ENGINE_SUCCESS) {
        LogCode(_fast ? "luSource: ProcessSoundBuffer FastSpat _luengine_produce_odata fail: "
                      : "luSource: ProcessSoundBuffer _luengine_produce_odata fail: ",
                rc);
        _last_error = rc;
        return;
    }
    const float volume = _volume;
    // The gain is applied without limiting: at the initial volume of 2.0 an output sample of 0.25
    // becomes 0.5, and one of 0.8 becomes 1.6.
    for (int32_t i = 0; i < n; ++i) {
        buffer[2 * i] = _output_left[i] * volume;
        buffer[2 * i + 1] = _output_right[i] * volume;
    }
}

// Tries the real settings first and returns that code even if the second attempt succeeds, so
// callers see the original failure. The second attempt is made only while the work area still
// carries its magic, which marks it as not yet released.
int32_t luSource::RetireWorkArea(source_params* params, work_area* work)
{
    const int32_t rc = _luengine_cleanup_work_area(params, work);
    if (rc == ENGINE_SUCCESS || work->magic != WORK_AREA_MAGIC)
        return rc;
    // The pose and the occluder are the only settings that change after
    // preparation; with them neutral (source and listener at the room centre,
    // no occluder) the entry checks pass and the engine releases the pair.
    source_params retired = *params;
    geometry_block& g = retired.geometry;
    for (int axis = 0; axis < 3; ++axis) {
        g.source_position[axis] = 0.0;
        g.listener_position[axis] = 0.0;
        g.extra_angles[axis] = 0.0;
        g.listener_offset[axis] = 0.0;
        g.listener_orientation[axis] = 0.0;
        g.translation[axis] = 0.0;
    }
    retired.occluder = nullptr;
    _luengine_cleanup_work_area(&retired, work);
    return rc;
}

void luSource::Log(std::string_view message)
{
    if (_logger)
        _logger->Log(message);
}

void luSource::LogCode(const char* text, int32_t code)
{
    // Enabled is asked before the text is built, so a switched-off log costs a block no string
    // allocation.
    if (_logger && _logger->Enabled())
        _logger->Log(text + std::to_string(code));
}

void luSource::ReleaseBuffers()
{
    // A null _pool also covers a source whose buffers were never created, or only in part, as free
    // accepts null. Buffers inside a caller's block are only forgotten.
    if (_own_buffers || !_pool) {
        std::free(_input);
        std::free(_output_left);
        std::free(_output_right);
    }
    // With _input null, a later block stops with WORK_AREA_NONINIT instead of using released
    // memory.
    _input = _output_left = _output_right = nullptr;
}
