/*
 * Vellamore3D engine: records, magics, error codes and entry points.
 *
 * The engine is plain functions over plain records. Every entry point returns
 * an engine error code: 0 for success, otherwise one of the negative codes
 * below. Records that must be initialised carry a magic in their first u32,
 * written last when building succeeds and cleared when they are released; an
 * entry point refuses a record without its magic (HRTF_DATA_NONINIT,
 * HRTF_HASH_NONINIT, WORK_AREA_NONINIT). A failed build never writes the
 * magic.
 *
 * Life cycle
 *   1. Data set: write the six head-and-torso values into a zeroed hrtf_data,
 *      then _luengine_prepare_hrtf from the HRTF data file's image, for the
 *      output rate. To carve the set from a block of your own, size it first
 *      with _luengine_query_hrtf_mempool_size.
 *   2. Work area, per source: fill a source_params, then
 *      _luengine_prepare_work_area (FFT planning: the slow step). To carve it
 *      from a block of your own, size it first with
 *      _luengine_query_work_area_mempool_size.
 *   3. Spectrum cache, for fast-mode sources: _luengine_prepare_hrtf_hash once
 *      for the block length; one cache serves every fast-mode source.
 *   4. Set up, per source: _luengine_setup_source, once after every
 *      preparation (room mode renders the static support part here).
 *   5. Per block of every source, in this order: _luengine_submit_idata,
 *      _luengine_produce_support, _luengine_produce_odata.
 *   6. Clean up: _luengine_cleanup_work_area for every source, then
 *      _luengine_cleanup_hrtf_hash, then _luengine_cleanup_hrtf.
 *
 * Ownership
 *   - Every record (hrtf_data, hrtf_hash, work_area, source_params, occluder,
 *     face) is the caller's memory; the engine keeps nothing about them
 *     between calls outside the records themselves.
 *   - The data file's image is only read; it may be freed once
 *     _luengine_prepare_hrtf returns.
 *   - Arrays and buffers inside hrtf_data, hrtf_hash and work_area: with a null
 *     pool the engine allocates them (owns_memory 1) and the cleanup call
 *     frees them. With a pool (owns_memory 0) they are carved from it back to
 *     back; the pool must hold at least what the matching size query reported
 *     (the engine does not know its end), stays the caller's, and must live
 *     until the cleanup call. FFT plans are always the engine's.
 *   - source_params is read only to the engine, except that validation clamps
 *     every wall_reflection factor into [0, 1] in place. The faces and the
 *     occluder it points to stay the caller's.
 *   - Input and output blocks are the caller's, block_length samples each.
 *
 * Units and frames
 *   - Lengths in metres (the engine's unit), times in samples at the data
 *     set's sample_rate, which is the engine's output rate. Signals are f32,
 *     geometry f64.
 *   - Engine frame: x to the listener's right, y backwards, z downwards. Room
 *     mode: positions are room-centred (the box room is centred at the
 *     origin) and listener_orientation is three angles a0, a1, a2 in radians,
 *     R = Rz(a0) Ry(a1) Rx(a2). Coordinate mode 2 sees a point p from the
 *     head at R^T (p - (listener_position + listener_offset)) + translation;
 *     mode 0 moves the source once per render by R^T (p - listener_offset) +
 *     translation and renders from there. Fast mode: source_position is
 *     already head-relative.
 *   - Data set directions: azimuth 0 to 360 degrees (0 ahead, 90 to the
 *     right), elevation -90 to 90 degrees (90 up).
 *   - Transforms are unnormalised complex FFTs of 2 * block_length points;
 *     both ears travel in one transform, left in the real part, right in the
 *     imaginary part.
 *
 * Threads: the engine takes no lock and starts no thread. Calls on one source
 * must not overlap. Calls that create or destroy FFT plans (work area
 * preparation and cleanup, the spectrum cache build) must not run at the same
 * time as one another anywhere in the process.
 *
 * Every per-source entry point checks, in this order, and answers the first
 * failure: null arguments (NULL_ARGUMENT), the data set's magic, the work
 * area's magic, a not-a-number in any real setting (NOT_A_NUMBER), the
 * settings' rules (INVALID_PARAMETER; the wall factors are clamped when they
 * pass), a source outside its box room (SOURCE_OUT_OF_RANGE), and settings
 * changed since preparation (ILLEGAL_UPDATE: block_length, response_length,
 * room_mode, overlap_mode, or an order limit above the prepared max_order).
 * Preparation and its size query skip the work area and changed-settings
 * tests; submit, support, reset and cleanup skip the data set test.
 */
#ifndef VELLAMORE3D_ENGINE_H
#define VELLAMORE3D_ENGINE_H

#include <stdint.h>
#include <fftw3.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------ magics */

#define HRTF_DATA_MAGIC 20021102u
#define HRTF_HASH_MAGIC 20010827u
#define WORK_AREA_MAGIC 20121212u

/* Seed of the data file scrambler when an entry's CRC field has no low 31
 * bits set. Every writer of data files must use the same value. */
#define HRTF_FALLBACK_SEED 1234567891

/* ------------------------------------------------------------- error codes */

#define ENGINE_SUCCESS 0
#define INTERNAL_FAILURE (-16640)
#define INVALID_PARAMETER (-16641)
#define MALLOC_FAILURE (-16642)
#define EXEC_PLAN_FAILURE (-16643)
#define HRTF_OPEN_FAILURE (-16644)
#define HRTF_READ_FAILURE (-16645)
#define HRTF_HECT_EXCESS (-16646)
#define INIT_REQUIRED (-16647)
#define ILLEGAL_UPDATE (-16648)
#define SOURCE_OUT_OF_RANGE (-16649)
#define UNUSED_ERRORCODE_A (-16650)
#define INVALID_POLYGON (-16651)
#define HRTF_IFAILURE (-16656)
#define HRTF_DATA_DAMAGE (-16657)
#define HRTF_FREQ_MISMATCH (-16658)
#define HRTF_FORMAT_UNSUPP (-16659)
#define HRTF_DATA_NONINIT (-16660)
#define HRTF_HASH_NONINIT (-16661)
#define WORK_AREA_NONINIT (-16662)
#define NOT_A_NUMBER (-16663)
#define NULL_ARGUMENT (-16664)
#define HRTF_FCNT_EXCESS (-16665)
#define INVALID_OCCLUDER (-16666)
#define DEGENERATE_OCCLUDER (-16667)
#define NONPLANAR_OCCLUDER (-16668)
#define INVALID_BLOCK_SIZE (-16669)
#define UNUSED_ERRORCODE_B (-16670)
#define UNUSED_ERRORCODE_C (-16671)
#define UNSUITABLE_HASH (-16672)
#define UNUSED_ERRORCODE_D (-16673)

/* One row of the error table: an engine error code and its name. */
typedef struct engine_error_entry {
    int32_t code;
    const char* name;
} engine_error_entry;

/* The table of every engine error code above (success excluded). */
extern const engine_error_entry engine_error_table[];
extern const int32_t engine_error_table_size;

/* The table row of an engine code, or null for a value not in the table. */
const engine_error_entry* engine_error_lookup(int32_t code);

/* ------------------------------------------------------------------ records */

/* State of one engine random generator (minimal standard generator with a
 * 32-entry shuffle table). */
typedef struct random_generator {
    uint32_t last_output;
    int32_t state;
    uint32_t table[32];
} random_generator;

/* The loaded HRTF data set at the engine's output rate. The loader fills
 * everything from magic to hrir_right; the caller writes the last six values
 * (lengths in metres, the angle in radians) before loading, and neither
 * loading nor release touches them. The engine reads only head_radius, in the
 * interpolated HRIR synthesis. */
typedef struct hrtf_data {
    uint32_t magic;
    int32_t owns_memory;
    int32_t direction_count;
    int32_t sample_rate;     /* the output rate it was loaded for */
    int32_t hrir_length;     /* samples per HRIR at sample_rate */
    int32_t cell_candidates; /* candidate directions per grid cell, 1 to 15 */
    int16_t* direction_grid; /* [360][180][cell_candidates] */
    double* elevations;      /* [direction_count], degrees */
    double* azimuths;        /* [direction_count], degrees */
    float** hrir_left;       /* [direction_count] -> [hrir_length] */
    float** hrir_right;
    double head_radius;
    double torso_radius;
    double neck_gap;
    double shadow_alpha_min;
    double shadow_theta_min;
    double torso_reflection_weight;
} hrtf_data;

/* Partition spectra of every measured HRIR pair for one block length: per
 * direction hrir_length / block_length spectra (at least 1) of
 * 2 * block_length complex values, in reverse partition order (spectrum 0
 * holds the HRIR's last block-long partition). The other fields are copies of the
 * data set it was built from; its users compare them and refuse a cache that
 * does not match (UNSUITABLE_HASH). */
typedef struct hrtf_hash {
    uint32_t magic;
    int32_t owns_memory;
    int32_t block_length;
    int32_t sample_rate;
    int32_t hrir_length;
    int32_t direction_count;
    fftwf_complex*** spectra; /* [direction][partition] -> 2 * block_length values */
} hrtf_hash;

/* Positions, sizes and head pose of one render, 21 f64 in this order. */
typedef struct geometry_block {
    double room_size[3];
    double source_position[3];
    double listener_position[3];
    double extra_angles[3];
    double listener_offset[3];
    double listener_orientation[3]; /* radians */
    double translation[3];
} geometry_block;

#define GEOMETRY_VALUES 21

struct face;
struct occluder;
struct image_tree_node;

/* Per-source settings, filled by the caller (the host layer). Reflection
 * orders below early_order_limit are rendered anew for every block, orders
 * from early_order_limit to below support_order_limit once, at set-up;
 * max_order (at most 128) bounds both and sizes the work area.
 * response_length is a whole number of blocks, block_length is even, and
 * crossfade_length is 0 to block_length samples; coordinate_mode is 0 or 2.
 * interpolate_hrir needs an HRIR length of at most 2 * block_length, which
 * nothing checks. Distances and the audible range are in metres; source_yaw
 * in degrees. Walls are in the order x at -size/2, x at +size/2, y at
 * -size/2, y at +size/2, z at -size/2, z at +size/2, 48 bands each. faces
 * null selects the box room; occluder null, no occluder. */
typedef struct source_params {
    int32_t block_length;
    int32_t early_order_limit;
    int32_t support_order_limit;
    int32_t max_order;
    int32_t response_length;
    int32_t room_mode;
    int32_t interpolate_hrir;
    int32_t path_jitter;
    int32_t coordinate_mode;
    int32_t source_directivity;
    double source_yaw;
    double distance_softening;
    double min_distance;
    double audible_range;
    int32_t crossfade_length;
    int32_t overlap_mode;
    geometry_block geometry;
    double wall_reflection[6][48];
    double order_gain[128];
    struct face* faces;
    struct occluder* occluder;
} source_params;

#define MAX_REFLECTION_ORDER 128
#define BAND_COUNT 48
#define OCCLUDER_MAX_VERTICES 16

/* One planar polygon that blocks the sound paths crossing it. */
typedef struct occluder {
    int32_t vertex_count;
    double normal[3];
    double offset;
    double vertex_x[OCCLUDER_MAX_VERTICES];
    double vertex_y[OCCLUDER_MAX_VERTICES];
    double vertex_z[OCCLUDER_MAX_VERTICES];
    double working_x[OCCLUDER_MAX_VERTICES];
    double working_y[OCCLUDER_MAX_VERTICES];
    double working_z[OCCLUDER_MAX_VERTICES];
} occluder;

/* A 3-D point or vector, and a list element. */
typedef struct vector_node {
    double x;
    double y;
    double z;
    uint32_t flag;
    struct vector_node* next;
} vector_node;

/* One face of a piecewise-planar room. */
typedef struct face {
    int32_t occluding;
    vector_node* normal;
    double offset;
    vector_node* vertices;
    struct face* next;
    double reflection[BAND_COUNT];
} face;

/* One element of a face path. */
typedef struct path_node {
    struct face* face;
    struct path_node* next;
} path_node;

/* A node of the image-source tree, or an entry of a virtual-source list. */
typedef struct image_tree_node {
    int32_t order;
    int32_t valid;
    vector_node* position;
    struct face* face;
    struct image_tree_node* next;
    struct image_tree_node* first_child;
    struct image_tree_node* parent;
    path_node* face_path;
} image_tree_node;

#define DIRECTION_MEMO_CANDIDATES 16

/* The trigonometry of a source's latest nearest-direction lookup, each value
 * kept with the doubles it was computed from (the position; each candidate's
 * elevation and azimuth). A later lookup takes a value from here only when
 * those doubles are the same bit for bit, so it answers exactly what a lookup
 * without it answers, whatever data set or position it is given. */
typedef struct direction_memo {
    int32_t has_position;
    int32_t candidate_count; /* leading entries of `candidates` that are set */
    double position[3];
    double azimuth_deg, elevation_deg;
    double query[3]; /* direction vector of (elevation_deg, azimuth_deg) */
    struct {
        double elevation, azimuth;
        double vector[3];
    } candidates[DIRECTION_MEMO_CANDIDATES];
} direction_memo;

#define ROOM_PLAN_COUNT 7
#define FAST_PLAN_COUNT 3
#define FRAME_COUNT 10

/* Per-source engine state. Fields marked (room) or (fast) are prepared and
 * used only in that mode. Buffer sizes in brackets count elements: B is
 * block_length, L response_length, F the data set's hrir_length at
 * preparation, P partitions (L / B) and P2 fast_partitions (F / B, at least
 * 1); a spectrum or frame holds 2B complex values. The room response buffers
 * hold the impulse response time-reversed. */
typedef struct work_area {
    uint32_t magic;
    int32_t owns_memory;
    int32_t block_length;
    int32_t response_length;
    int32_t overlap_mode;
    int32_t coordinate_mode;
    int32_t room_mode;
    int32_t max_order;
    int32_t walls_flat;
    int32_t partitions;
    int32_t fast_partitions; /* (fast) */
    int32_t bitmap_bytes;    /* (room) */
    int32_t response_extent;
    int32_t support_extent;
    int32_t have_previous_geometry;  /* (room) */
    int32_t have_previous_direction; /* (fast) */

    /* random generator (split around its seed) */
    uint32_t last_output;
    int32_t state;
    uint32_t random_seed;
    uint32_t table[32];

    /* (room) seven out-of-place transforms between the ten frames; the frames
     * and plans are named, with their roles, by the enumerations room_frame,
     * room_plan and fast_plan in engine/render/work_area_frames.h. */
    fftwf_plan room_plans[ROOM_PLAN_COUNT];
    fftwf_plan fast_plans[FAST_PLAN_COUNT];

    /* tables (room) */
    float* fold_window;   /* [2B] */
    float* output_window; /* [B] */
    float* band_basis;    /* [96 * 48] */

    /* signal buffers (room) */
    float* input_history; /* [2B] */
    float* pass1_left;
    float* pass1_right;
    float* pass2_left;
    float* pass2_right;
    float* support_left;
    float* support_right;
    float* response_left;  /* [L], time-reversed */
    float* response_right; /* [L], time-reversed */
    float* hrir_left;      /* [F] */
    float* hrir_right;     /* [F] */
    float* filter_scratch; /* [F] */
    float* band_filter;    /* [96] */
    float* fast_input;     /* (fast) [B] */

    /* scalars of the room render */
    double source_yaw;
    double max_path_length;
    double direct_distance;

    /* geometry snapshots (room) */
    geometry_block* previous_geometry;
    geometry_block* interpolated_geometry;
    geometry_block* current_geometry;

    fftwf_complex** frames;                /* (room) the ten frames, 0 to 9 */
    fftwf_complex** support_spectra;       /* (room) [P] */
    fftwf_complex** input_spectra;         /* (room) [P] */
    fftwf_complex** input_spectra_shifted; /* (room) [P] */
    fftwf_complex** fast_input_spectra;    /* (fast) [P2] */
    uint8_t* visited;                      /* (room) [bitmap_bytes] */
    fftwf_complex* fast_frame;             /* (fast) [2B] */
    fftwf_complex* fast_old_result;
    fftwf_complex* fast_new_result;
    fftwf_complex* fast_old_sum;
    fftwf_complex* fast_new_sum;
    fftwf_complex* fast_previous_block; /* (fast) [B] */
    double previous_source_position[3]; /* (fast) */
    double current_source_position[3];  /* (fast) */

    /* piecewise-planar search (room) */
    image_tree_node* tree_root;
    image_tree_node* vsrc_list;

    direction_memo lookup_memo; /* (fast) */
} work_area;

/* ------------------------------------------------------------ entry points */

/* HRTF data set */

/* Loads `set` from the data file's image (image_size bytes, only read):
 * chooses the entry nearest output_rate (a different rate only when
 * allow_resample is non-zero, then resampled; else HRTF_FREQ_MISMATCH),
 * unscrambles, unpacks and checks it. pool: null, or a block of at least the
 * size the query answers for the same arguments, aligned for f64. The set
 * must not be ready (release it first); a failed load leaves it not ready
 * with no array attached. */
int32_t _luengine_prepare_hrtf(const uint8_t* image, int32_t image_size, int32_t output_rate,
                               int32_t allow_resample, hrtf_data* set, void* pool);
/* Bytes of the pool that _luengine_prepare_hrtf needs for the same image,
 * rate and resampling switch, written to *size_out. Runs the loader's checks
 * up to the inner block's header only, so an image it accepts can still fail
 * to load. */
int32_t _luengine_query_hrtf_mempool_size(const uint8_t* image, int32_t image_size,
                                          int32_t output_rate, int32_t allow_resample,
                                          uint32_t* size_out);
/* Releases a ready set: frees its arrays when the engine allocated them, sets
 * the array pointers to null and clears the magic; counts, rate and the
 * head-and-torso values stay. A set that is not ready: HRTF_DATA_NONINIT,
 * nothing changed. */
int32_t _luengine_cleanup_hrtf(hrtf_data* set);
/* 1 when `set` is not null and holds its magic, else 0. */
int32_t hrtf_data_ready(const hrtf_data* set);

/* Version */

/* Writes 4, 3 and 20160204 (the build date as YYYYMMDD); with any pointer
 * null, NULL_ARGUMENT and nothing written. */
int32_t _luengine_get_version(int32_t* major, int32_t* minor, int32_t* build);
/* Writes "build date Mmm dd yyyy hh:mm:ss" and its terminating zero into
 * `text`, which must hold at least 32 bytes (31 characters and the zero).
 * Offered; nothing in the system calls it. */
int32_t get_build_date_text(char* text);

/* Partition spectrum cache */

/* Builds `hash` from a ready data set for one block length (at least 1; an
 * HRIR at least one block long must be a whole number of blocks, else
 * INVALID_BLOCK_SIZE). pool: null, or a block of at least the size
 * query_hrtf_hash_mempool_size answers. Plans FFTs (see Threads above). A
 * failed build keeps nothing and leaves the magic as it was. */
int32_t _luengine_prepare_hrtf_hash(const hrtf_data* hrtf, int32_t block_length, hrtf_hash* hash,
                                    void* pool);
/* Bytes of the pool that the build needs for this data set and block length,
 * written to *size_out. Offered beside the build; nothing in the system calls
 * it. */
int32_t query_hrtf_hash_mempool_size(const hrtf_data* hrtf, int32_t block_length,
                                     uint32_t* size_out);
/* Releases a built cache: frees its spectra when the engine allocated them,
 * nulls them and clears the magic. A cache not built: HRTF_HASH_NONINIT. */
int32_t _luengine_cleanup_hrtf_hash(hrtf_hash* hash);

/* Work area */

/* Bytes of the pool that _luengine_prepare_work_area needs for these settings
 * and data set, written to *size_out. Fast mode: an HRIR at least one block
 * long must be a whole number of blocks, else INVALID_BLOCK_SIZE and a size
 * of 0. */
int32_t _luengine_query_work_area_mempool_size(source_params* params, const hrtf_data* hrtf,
                                               uint32_t* size_out);
/* Prepares `work` for the settings' mode, block length, response length,
 * overlap mode and max_order, which must then stay unchanged until cleanup
 * (ILLEGAL_UPDATE). pool: null, or a block of at least the size the query
 * answers. Plans FFTs (see Threads above). Does not look at the work area's
 * magic: clean a prepared work area up first, or its buffers are lost. A
 * failed preparation keeps nothing it obtained and leaves `work` unprepared. */
int32_t _luengine_prepare_work_area(source_params* params, work_area* work, const hrtf_data* hrtf,
                                    void* pool);
/* Destroys the plans, frees the buffers the engine allocated, nulls every
 * buffer pointer and clears the magic. Runs the per-source checks first: a
 * source outside its box room or changed settings refuse the cleanup, and
 * nothing is released. */
int32_t _luengine_cleanup_work_area(source_params* params, work_area* work);
/* Clears the input history, the delay lines and the previous geometry or
 * direction, so that the next block renders as the first after set-up; the
 * support part stays. Offered; nothing in the system calls it. */
int32_t reset_work_area(source_params* params, work_area* work);

/* Per-source block processing. The same source_params record is passed to
 * every call; positions, orientation, range, crossfade length and occluder
 * may change between blocks. */

/* Room mode: renders the support part (orders early_order_limit to below
 * support_order_limit) once, for the positions the settings hold now with the
 * listener offset and orientation taken as zero, and clears the input history
 * and delay lines. Fast mode: checks only. */
int32_t _luengine_setup_source(source_params* params, work_area* work, const hrtf_data* hrtf);
/* Takes the next block of block_length mono samples from `in`: room mode
 * into the input history and the delay lines, fast mode kept for the next
 * output. */
int32_t _luengine_submit_idata(source_params* params, work_area* work, const float* in);
/* Room mode: convolves the input history with the support part. Fast mode:
 * checks only. */
int32_t _luengine_produce_support(source_params* params, work_area* work);
/* Writes block_length samples into each of out_left and out_right. Room mode
 * re-renders the early orders for the current geometry and again for the
 * previous (crossfade mode) or half-way (overlap mode, output half a block
 * later) geometry, convolves them with the input and adds the support part;
 * a direct distance at or beyond audible_range ends the block early with
 * success. hash may be null in room mode. Fast mode needs a built hash that
 * suits the data set and block length, and crossfades from the previous
 * block's nearest measured direction to the current one. On failure the
 * outputs may hold partial data: discard them. */
int32_t _luengine_produce_odata(source_params* params, work_area* work, const hrtf_data* hrtf,
                                const hrtf_hash* hash, float* out_left, float* out_right);

/* Occluder */

/* Validates a record (3 to 16 vertices, no not-a-number, first three vertices
 * not collinear, every vertex within 1e-7 of their plane) and writes its
 * normal and offset: INVALID_OCCLUDER, NOT_A_NUMBER, DEGENERATE_OCCLUDER or
 * NONPLANAR_OCCLUDER. Convexity is assumed, not tested. */
int32_t _luengine_check_occluder(occluder* record);

/* Init token (offered; nothing in the system calls it) */

/* Makes a token from the runtime library's random generator, seeded from the
 * wall clock (and so reseeding it for the whole process). */
int32_t make_init_token(uint32_t* token);
/* Accepts a token once: 0 and the token zeroed, or INIT_REQUIRED and the token
 * unchanged. */
int32_t check_init_token(uint32_t* token);

/* Piecewise-planar rooms. A room is a list of convex faces owned by the
 * caller (source_params.faces); each face owns its normal, a vector_node
 * from malloc. */

/* Sets f->normal (a new node; the one it replaces is released) and
 * f->offset from the first three vertices P, Q, R: the normal is
 * (R - Q) x (Q - P) made unit, the offset normal . P, so the front side is
 * the one from which P, Q, R run counter-clockwise. NULL_ARGUMENT for a
 * null face, INVALID_POLYGON for fewer than three vertices, MALLOC_FAILURE
 * when no node can be had; the face is then unchanged. */
int32_t compute_polygon_plane(face* f);

/* Stores work->vsrc_list, found for `source`, as the room hash "0000.vcn" in
 * the current directory (offered; nothing in the system calls it). Run it
 * between the list's building and its release in the same render. 0 when
 * written; -1, with a line on standard output, otherwise. */
int32_t save_chain(const source_params* params, const work_area* work, const vector_node* source);

/* Decay lowpass (offered; nothing in the system calls it): filters x[0] to
 * x[n-1] in place with a first-order lowpass whose cut-off falls from half
 * the sampling rate with the sample index, on the time scale `length`:
 * shape 1 exponential, 2 Gaussian, 3 linear, 4 logarithmic. Any other shape,
 * n <= 0 or length <= 0 leaves x untouched. */
void lowpass_decay(float* x, int32_t n, int32_t length, int32_t shape);

#ifdef __cplusplus
}
#endif

#endif /* VELLAMORE3D_ENGINE_H */
