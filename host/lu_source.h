#ifndef VM3D_HOST_LU_SOURCE_H
#define VM3D_HOST_LU_SOURCE_H

#include <cstdint>
#include <string>
#include <vector>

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

// One sound source: its engine settings and state, its sample buffers, and
// the per-block processing of interleaved stereo blocks in place. Positions
// arrive through the pose updates; a reset rebuilds the room on a worker
// thread. Control-thread operations (construction, StartSource, reset,
// occluder, destruction) must not overlap a block of the same source.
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
    // Bytes of caller memory this source needs, 0 on failure.
    uint64_t QuerySourceAvailMem();
    // Spatializes one block in place: `count` floats of interleaved stereo,
    // exactly 2B; the left channel is the mono input. When a step fails, or
    // the source has no buffers, or count is not 2B, the buffer keeps what it
    // held.
    void ProcessSoundBuffer(float* buffer, int32_t count);
    // True once the destructor has begun.
    bool ShuttingDown();
    // The input and both output blocks, from _pool or own allocations.
    void CreateBuffers();
    // Takes a reference on the shared spectrum cache, building it when no
    // source holds one; 0 or the build's code.
    int32_t AcquireHrtfHash(const hrtf_data* hrtf, int32_t block_length);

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
    // metres); at most 16.
    void SetOccluder(const float* data, int32_t count);

    // Called first by every destructor when set (the plugin drops its bindings
    // of the source there).
    static void (*_on_destroy)(luSource* source);

    uint8_t _overlap;
    uint8_t _fast;
    uint8_t _mute_next_block;
    uint8_t _shutting_down;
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
    int32_t _last_error;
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

    // Process-wide: the spectrum cache of every fast source, its reference
    // count, and the number of the next prepared source's name.
    static hrtf_hash _shared_hash;
    static int32_t _shared_hash_refs;
    static int32_t _next_process_id;
    // Process-wide base level of the fast-mode distance gain, taken once.
    static float _base_volume;
    static bool _base_volume_taken;

private:
    void Log(const std::string& message);
    void LogCode(const char* text, int32_t code);
    void ReleaseBuffers();
    // Cleans up a pair leaving service and answers the engine's code. A pair
    // whose settings now fail the entry checks (a source outside its room, a
    // pose that is not a number) is released all the same.
    static int32_t RetireWorkArea(source_params* params, work_area* work);

    bool _holds_hash_ref;               // this source took a reference on _shared_hash
    bool _started;                      // buffers were created (StartSource or construction)
    bool _own_buffers;                  // the buffers are this source's own allocations
    std::vector<occluder*> _occluders;  // every record attached, freed at destruction
};

#endif
