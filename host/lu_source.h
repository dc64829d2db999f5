#ifndef VM3D_HOST_LU_SOURCE_H
#define VM3D_HOST_LU_SOURCE_H

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "host/block_lock.h"
#include "platform/recursive_lock.h"
#include "platform/worker_thread.h"
#include "vellamore3d/engine.h"

class Logger;
class luListener;

// One request to the reset worker: the new settings and engine state, and the
// request's values as given.
struct luResetBlock {
    const hrtf_data* hrtf;
    source_params params;
    work_area work;
    // frame origin e1..e3, source s1..s3, listener l1..l3 (world), room x, y, z
    // (world units), the six wall factors, the response length in seconds
    double values[19];
    double unit_scale;
    float max_distance;
    float min_distance;
    uint32_t support_order;
    uint32_t block_length;
};

// The spectrum cache of one data set, shared by that set's fast sources.
struct luSharedHash {
    hrtf_hash hash;
    int32_t refs;  // fast sources holding a reference; the cache exists while it is above 0
};

// One sound source: its engine settings and state, its sample buffers, and
// the per-block processing of interleaved stereo blocks in place. Positions
// arrive through the pose updates; a reset rebuilds the room on a worker
// thread.
//
// Blocks and control calls: a block holds the block side of `_block_lock`
// (the Unity block from its pose update to its last output sample). Every
// call that changes or frees what a block reads (pose, listener orientation,
// volume, occluder, the reset's swap and release of the old pair, the
// shutting-down mark, destruction) takes its control side, so it waits for a
// block in progress and a block never sees half a change; a block waits only
// for a call inside its change, never for one that is only waiting. Long work
// (a reset's preparation) stays outside it. Construction and StartSource must
// not overlap a block of the same source. The public methods take the lock;
// the private ones marked "lock held" expect it taken.
class luSource {
public:
    luSource(double room_x, double room_y, double room_z, double wall1, double wall2, double wall3,
             double wall4, double wall5, double wall6, double min_distance, double max_distance,
             double response_seconds, int32_t support_order, luListener* listener, Logger* logger,
             uint32_t block_length, double unit_scale, uint32_t engine_type, uint8_t fast,
             uint8_t overlap);
    ~luSource();
    luSource(const luSource&) = delete;
    luSource& operator=(const luSource&) = delete;

    // Creates the buffers (from `pool` when not null, which must hold
    // QuerySourceAvailMem bytes) and prepares and sets up the engine state.
    // A source that is already started refuses it with ILLEGAL_UPDATE.
    void StartSource(void* pool);
    // Bytes of caller memory this source needs, 0 on failure. A block of
    // that size may start at any address. StartSource refuses a block when
    // the settings now need more than the last answer (a reset since then).
    uint64_t QuerySourceAvailMem();
    // Spatializes one block in place: `count` floats of interleaved stereo,
    // exactly 2B; the left channel is the mono input. When a step fails, or
    // the source has no buffers, or count is not 2B, the buffer keeps what it
    // held.
    void ProcessSoundBuffer(float* buffer, int32_t count);
    // The Unity block: the pose update from the stored frame origin and
    // listener quaternion with these world positions of the source and the
    // listener, then ProcessSoundBuffer, both under one hold of the block lock.
    void ProcessPosedSoundBuffer(const double source_position[3], const double listener_position[3],
                                 float* buffer, int32_t count);
    // From now on every block and Unity pose update stops at its first check;
    // returns once no block is in progress. Called before the listener's data
    // set is released and by the destructor.
    void BeginShutdown();
    // Returns once no reset or occluder change of this source is in progress
    // on another thread. After BeginShutdown, later resets do nothing.
    void WaitForReset();
    // True once the destructor or the shutdown has begun.
    bool ShuttingDown();
    // The input and both output blocks, from _pool or own allocations.
    void CreateBuffers();
    // Takes a reference on the spectrum cache of data set `hrtf`, building it
    // when no source holds one; 0 or the build's code.
    int32_t AcquireHrtfHash(const hrtf_data* hrtf, int32_t block_length);
    // References on the spectrum cache of `hrtf` (0 when it has none).
    static int32_t SharedHashRefs(const hrtf_data* hrtf);

    // The listener orientation and frame origin the Unity pose update uses.
    void SetListenerOrientation(double q1, double q2, double q3, double q4, double e1, double e2,
                                double e3);
    // Output gain (a fast source's next pose update replaces it).
    void SetVolume(float volume);

    // Pose mapping: frame origin e, source s and listener l (world), listener
    // orientation q (a quaternion with q1 scalar, or angles for engine type 2).
    void UpdateSourcePosition(double e1, double e2, double e3, double s1, double s2, double s3,
                              double l1, double l2, double l3, double q1, double q2, double q3,
                              double q4, int32_t engine_type);
    void UpdateSourcePosition_UNITY(double e1, double e2, double e3, double s1, double s2,
                                    double s3, double l1, double l2, double l3, double q1,
                                    double q2, double q3, double q4);
    void UpdateSourcePosition_BUTTERFLY(double e1, double e2, double e3, double s1, double s2,
                                        double s3, double l1, double l2, double l3, double q1,
                                        double q2, double q3, double q4, int32_t engine_type);
    void UpdateSourcePosition_ANGLES(double e1, double e2, double e3, double s1, double s2,
                                     double s3, double l1, double l2, double l3, double q1,
                                     double q2, double q3, double q4);
    // Fast sources: the level from the world distance between s and l.
    void UpdateDistanceGain(double s1, double s2, double s3, double l1, double l2, double l3);

    // Rebuilds a room-mode source for a new room and pose on a worker thread
    // and returns when done; the outcome shows only in _last_error and in the
    // next block (silence after a successful swap).
    void ResetSoundSource(double e1, double e2, double e3, double s1, double s2, double s3,
                          double l1, double l2, double l3, double room_x, double room_y,
                          double room_z, double wall1, double wall2, double wall3, double wall4,
                          double wall5, double wall6, double response_seconds,
                          uint32_t support_order);
    // The worker's body.
    static void ResetSoundSourceCallback(luSource* source, luResetBlock* reset);
    // Attaches an occluder of `count` vertices (x, y, z each, engine frame,
    // metres); at most 16. The record it replaces is freed once no block can
    // read it.
    void SetOccluder(const float* data, int32_t count);

    // Called first by every destructor when set (the plugin drops its bindings
    // of the source there).
    static void (*_on_destroy)(luSource* source);

    uint8_t _overlap;
    uint8_t _fast;
    uint8_t _mute_next_block;
    std::atomic<uint8_t> _shutting_down;  // read by resets as well as blocks
    double _unit_scale;
    double _listener_quaternion[4];
    double _frame_origin[3];
    uint32_t _engine_type;
    float* _input;
    float* _output_left;
    float* _output_right;
    float _volume;
    float _max_distance;
    float _min_distance;
    // Written by failures on the audio, control and reset threads, read by
    // GetError on any of them.
    std::atomic<int32_t> _last_error;
    uint32_t _block_length;
    uint8_t* _pool;
    Logger* _logger;
    luListener* _listener;
    source_params _params;
    work_area _work;
    luResetBlock _reset;
    std::string _name;
    platform_recursive_lock _lock;
    platform_thread _reset_thread;
    BlockLock _block_lock;

    // Process-wide: the spectrum caches of the fast sources, one per data set
    // (node addresses stay put while an entry lives), changed under
    // _shared_hashes_lock by creation, StartSource and destruction on any
    // control thread; and the number of the next prepared source's name.
    static std::map<const hrtf_data*, luSharedHash> _shared_hashes;
    static std::mutex _shared_hashes_lock;
    static std::atomic<int32_t> _next_process_id;

    // Process-wide base level of the fast-mode distance gain: taken once, by
    // the first fast source that computes a distance gain, from its volume
    // then, on whichever audio thread that is.
    static float BaseVolume();
    static bool BaseVolumeTaken();

    // Exported calls in progress on this source, from any thread: its
    // destruction waits until none is left (luController keeps the count).
    std::atomic<int32_t> _users;

private:
    void Log(std::string_view message);
    void LogCode(const char* text, int32_t code);
    void ReleaseBuffers();
    // ProcessSoundBuffer's steps (lock held).
    void ProcessBlock(float* buffer, int32_t count);
    // The UNITY and ANGLES pose variants and the fast-mode distance gain (lock held).
    void MapPoseUnity(double e1, double e2, double e3, double s1, double s2, double s3, double l1,
                      double l2, double l3, double q1, double q2, double q3, double q4);
    void MapPoseAngles(double e1, double e2, double e3, double s1, double s2, double s3, double l1,
                       double l2, double l3, double q2, double q3, double q4);
    void ApplyDistanceGain(double s1, double s2, double s3, double l1, double l2, double l3);
    // Returns this source's cache reference, releasing the cache with the
    // last one; false after a logged release failure.
    bool ReleaseHrtfHash(bool log);
    // The cache a fast source's blocks render with: its own, or a record that
    // is not built (the engine answers HRTF_HASH_NONINIT) when it holds none.
    const hrtf_hash* BlockHash() const;
    // Cleans up a pair leaving service and answers the engine's code. A pair
    // whose settings now fail the entry checks (a source outside its room, a
    // pose that is not a number) is released all the same.
    static int32_t RetireWorkArea(source_params* params, work_area* work);

    // The base level, or `volume` when this call takes it.
    static float TakeBaseVolume(float volume);

    // Bit 32: taken; bits 0-31: the level's float bits.
    static std::atomic<uint64_t> _base_level;

    // The caller block for the present settings: buffers, engine state and
    // the alignment room; 0 with the engine's code on failure.
    int32_t CallerBlockBytes(uint64_t* bytes);

    uint64_t _queried_block_bytes;  // the last size query's answer, 0 before one
    luSharedHash* _hash_ref;        // the cache this source holds a reference on, or null
    bool _started;                  // buffers were created (StartSource or construction)
    bool _own_buffers;              // the buffers are this source's own allocations
};

#endif
