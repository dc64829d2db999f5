/*
 * Vellamore3D: binaural 3D-audio renderer, the flat host interface.
 *
 * Every function here is exported from libvellamore3d.so under exactly its name, with C
 * linkage, so a host can bind it by name (dlsym) or link against the library.
 *
 * Calling order of a host:
 *   1. Set-up: _vm3dSetup with everything, or _vm3dInit3DSoundEngine followed by
 *      _vm3dSetPersonalization (HRTF data file in a folder) or
 *      _vm3dSetPersonalization_WwiseAndroid (the file's image in memory, engine type 5; the
 *      caller keeps the image valid until _vm3dStart3DSoundEngine has returned).
 *   2. _vm3dStart3DSoundEngine: creates the listener; with engine types 3 and 4 it also
 *      loads the HRTF data set.
 *   3. Engine types other than 3 and 4: optionally _vm3dQueryListenerAvailMem and a caller
 *      block of that many bytes, then _vm3dStartListener (block or NULL). The block stays
 *      allocated and untouched until after _vm3dShutdown3DSoundEngine.
 *   4. Per source: _vm3dSetSoundSource; engine types other than 3 and 4: optionally
 *      _vm3dQuerySourceAvailMem and a caller block, then _vm3dStartSource (block or NULL;
 *      the block stays until the source is destroyed).
 *   5. Per block: _vm3dUpdateSourcePosition, then _vm3dConvertSoundTo3D on one block of
 *      B interleaved stereo frames (2B floats) whose left channel is the mono input; the
 *      binaural output replaces it in place. Unity binds sources to its effect instances
 *      with _vm3dGetSoundSourcePtr, _vm3dNAP_SetSoundSourcePtr and
 *      _vm3dUpdateListenerOrientation, and renders through the plugin.
 *   6. Between blocks: _vm3dSetVolume, _vm3dSetOccluder, _vm3dResetSoundSource,
 *      _vm3dIsSourceInRange, _vm3dIs3DSoundEngineRunning.
 *   7. _vm3dDestroySource per source (Unity: unbind first with
 *      _vm3dNAP_DestroySoundSourcePtr), then _vm3dShutdown3DSoundEngine.
 * The version queries may be called at any time.
 *
 * Units and frames: world positions are x right, y up, z forward, in world units; the unit
 * scale given at set-up turns them into metres. Orientations are quaternions (q1..q4).
 * Occluder vertices are given in the engine frame (x right, y backwards, z down) in metres.
 * Times are in seconds, rates in Hz, block lengths in frames.
 *
 * Threads: set-up, start, source creation and destruction, reset and shutdown run on one
 * control thread while no block of the source concerned is being processed;
 * _vm3dConvertSoundTo3D runs on the audio thread; pose, volume and occluder updates on
 * either.
 */
#ifndef VELLAMORE3D_H
#define VELLAMORE3D_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Host result codes, answered by the functions that report an outcome.
 *
 * The listener and every source keep the engine code of their latest failed step, and a
 * function that reports on them answers that code, translated below. A success never
 * clears it; only a later failure replaces it (a successful _vm3dQueryListenerAvailMem is
 * the one step that clears the listener's). So after one failed block _vm3dConvertSoundTo3D
 * answers that failure for every later block too, good ones included, and an answer tells
 * the latest failure of the listener or source, not necessarily of this call. Every answer
 * of a stored failure, VM3D_RESULT_OUT_OF_RANGE apart, writes it to the log again.
 *
 * Two behaviours a caller meets:
 *   - A block that the engine's input step refuses is not stored: a source outside its
 *     room, or a pose that is not a number, passes its blocks through unprocessed while
 *     _vm3dConvertSoundTo3D and _vm3dIsSourceInRange answer what was stored before
 *     (VM3D_RESULT_SUCCESS for a source without failures).
 *   - A block that the source itself refuses, or whose support or output step fails, is
 *     stored: a count other than 2B (VM3D_RESULT_INVALID_PARAMETER) or a source without
 *     buffers (VM3D_RESULT_WORK_AREA_NONINIT) then stays the answer for the later blocks. */
#define VM3D_RESULT_SUCCESS 100
/* _vm3dSetSoundSource: the ID tag already names a source. */
#define VM3D_RESULT_TAG_EXISTS 26
/* SOURCE_OUT_OF_RANGE is the stored failure (see _vm3dIsSourceInRange). */
#define VM3D_RESULT_OUT_OF_RANGE 50
/* _vm3dIs3DSoundEngineRunning. */
#define VM3D_RESULT_ENGINE_RUNNING 51
#define VM3D_RESULT_ENGINE_NOT_RUNNING 52

/* Translated engine failures, each named for its engine code: */
/* The reset's thread did not start; a room-mode block with the listener at infinity; the
 * data set's resampling failed. */
#define VM3D_RESULT_INTERNAL_FAILURE 601
/* A setting refused when the source is prepared or reset (support order below 1, block
 * length odd or below 128, room size not positive); a block count other than 2B; a reset
 * of a fast source. */
#define VM3D_RESULT_INVALID_PARAMETER 603
/* Out of memory. */
#define VM3D_RESULT_MALLOC_FAILURE 604
/* An FFT plan could not be made. */
#define VM3D_RESULT_EXEC_PLAN_FAILURE 605
/* The HRTF data file (folder and file name joined as they stand) does not open. */
#define VM3D_RESULT_HRTF_OPEN_FAILURE 606
/* The data file is cut short or is not an HRTF data file. */
#define VM3D_RESULT_HRTF_READ_FAILURE 607
/* The data file's direction grid has more candidates per cell than the engine reads. */
#define VM3D_RESULT_HRTF_HECT_EXCESS 608
/* Not answered through this interface. */
#define VM3D_RESULT_INIT_REQUIRED 609
/* _vm3dStartSource on a source already started. */
#define VM3D_RESULT_ILLEGAL_UPDATE 610
/* Not answered. */
#define VM3D_RESULT_UNUSED_ERRORCODE_A 612
/* Not answered through this interface (it sets no room faces). */
#define VM3D_RESULT_INVALID_POLYGON 613
/* The data file is empty, unreadable or inconsistent; no memory image (engine type 5). */
#define VM3D_RESULT_HRTF_IFAILURE 619
/* The data file's checksum or packing is damaged. */
#define VM3D_RESULT_HRTF_DATA_DAMAGE 620
/* The data file holds no set at exactly the output rate, which engine types 2 to 5 need. */
#define VM3D_RESULT_HRTF_FREQ_MISMATCH 621
/* A data file of an older format. */
#define VM3D_RESULT_HRTF_FORMAT_UNSUPP 622
/* No data set loaded: a source prepared before _vm3dStartListener or after a failed load. */
#define VM3D_RESULT_HRTF_DATA_NONINIT 623
/* A fast source's block without the shared spectrum cache (its build failed). */
#define VM3D_RESULT_HRTF_HASH_NONINIT 624
/* A block of a source that is not prepared or has no buffers: not started, or its
 * preparation failed. */
#define VM3D_RESULT_WORK_AREA_NONINIT 625
/* A setting, a pose checked at preparation or reset, or an occluder vertex is not a number
 * (a pose that is not a number during blocks is not stored). */
#define VM3D_RESULT_NOT_A_NUMBER 626
/* No data file image is left (a second _vm3dStartListener, _vm3dQueryListenerAvailMem after
 * the load); occluder data NULL with vertices. */
#define VM3D_RESULT_NULL_ARGUMENT 627
/* The data file holds more rates than the engine reads. */
#define VM3D_RESULT_HRTF_FCNT_EXCESS 628
/* An occluder of fewer than 3 or more than 16 vertices. */
#define VM3D_RESULT_INVALID_OCCLUDER 629
/* The occluder's first three vertices lie on one line. */
#define VM3D_RESULT_DEGENERATE_OCCLUDER 630
/* An occluder vertex lies off the plane of the first three. */
#define VM3D_RESULT_NONPLANAR_OCCLUDER 631
/* Fast source: the data set's HRIRs are a block or longer but no whole number of blocks. */
#define VM3D_RESULT_INVALID_BLOCK_SIZE 632
/* Not answered. */
#define VM3D_RESULT_UNUSED_ERRORCODE_B 633
/* Not answered. */
#define VM3D_RESULT_UNUSED_ERRORCODE_C 634
/* Fast source: the shared spectrum cache was built for another data set. */
#define VM3D_RESULT_UNSUITABLE_HASH 635
/* Not answered. */
#define VM3D_RESULT_UNUSED_ERRORCODE_D 636
/* An engine value outside the table above. */
#define VM3D_RESULT_UNDEFINED_ERROR 900
/* The object a call needs does not exist: no controller (before set-up or after
 * shutdown), no listener (start not called), an ID tag that names no source, or a NULL
 * sample buffer. Without a controller _vm3dStartSource, _vm3dConvertSoundTo3D,
 * _vm3dResetSoundSource and _vm3dIsSourceInRange answer VM3D_RESULT_SUCCESS instead. */
#define VM3D_RESULT_NO_OBJECT 901

/* Engine types. */
#define VM3D_ENGINE_RESAMPLING 0 /* HRTF data file resampled to the output rate */
#define VM3D_ENGINE_ANGLES 2     /* poses with angles */
#define VM3D_ENGINE_UNITY 3      /* listener and sources prepared when created */
#define VM3D_ENGINE_GENERIC 4    /* likewise */
#define VM3D_ENGINE_MEMORY 5     /* HRTF data file image in memory */

/* Set-up. Head values in metres; block_length even and at least 128; log_switch 0 or 1. The
 * reserved text is ignored. An existing logger and controller stay (only the
 * personalization is set again). */
void _vm3dSetup(double head_radius, double neck_gap, double torso_radius, double unit_scale,
                uint32_t engine_type, uint32_t block_length, uint32_t log_switch,
                uint32_t sample_rate, const char* hrtf_folder, const char* hrtf_file_name,
                const char* reserved, const char* log_path);

/* Installs a new logger and controller without a personalization. */
void _vm3dInit3DSoundEngine(const char* hrtf_folder, uint32_t engine_type, const char* reserved,
                            uint32_t block_length, uint32_t sample_rate, uint32_t log_switch,
                            const char* log_path, double unit_scale);

/* The HRTF data file name (joined to the folder as it is) and head values. */
void _vm3dSetPersonalization(const char* hrtf_file_name, double head_radius, double torso_radius,
                             double neck_gap);

/* The HRTF data file's image in memory (engine type 5) and head values. */
void _vm3dSetPersonalization_WwiseAndroid(const void* image, uint32_t image_size,
                                          double head_radius, double torso_radius, double neck_gap);

/* Creates the listener and marks the engine running; answers the listener's outcome. */
int _vm3dStart3DSoundEngine(void);

/* Bytes of the caller block for _vm3dStartListener; 0 without a listener. */
uint32_t _vm3dQueryListenerAvailMem(void);

/* Loads the HRTF data set (engine types other than 3 and 4), into pool when not NULL. */
int _vm3dStartListener(void* pool);

/* VM3D_RESULT_ENGINE_RUNNING once a start was called, else VM3D_RESULT_ENGINE_NOT_RUNNING. */
int _vm3dIs3DSoundEngineRunning(void);

/* Creates a source under a new ID tag. Room size in world units along the world axes; the
 * six wall reflection factors in [0, 1]; `ignored` is not read; distances in world units;
 * the response length in seconds; support_order the reflection-order limit; fast selects
 * fast spatialization (nearest measured HRIR pair), overlap the Hann-windowed overlap-add.
 * Answers VM3D_RESULT_TAG_EXISTS for a tag in use. */
int _vm3dSetSoundSource(const char* tag, double room_x, double room_y, double room_z, double wall1,
                        double wall2, double wall3, double wall4, double wall5, double wall6,
                        double ignored, double min_distance, double max_distance,
                        double response_seconds, int32_t support_order, uint8_t fast,
                        uint8_t overlap);

/* Bytes of the caller block for _vm3dStartSource; 0 for an unknown tag. */
uint32_t _vm3dQuerySourceAvailMem(const char* tag);

/* Creates the source's buffers and engine state (engine types other than 3 and 4), carved
 * from pool when not NULL. A source that is already started refuses it (ILLEGAL_UPDATE,
 * host code 610) and keeps its state. */
int _vm3dStartSource(const char* tag, void* pool);

/* Renders one block in place: buffer holds `count` floats, interleaved stereo, and count is
 * twice the block length. A failure leaves the buffer as it was; the answer keeps the
 * source's latest failure. */
int _vm3dConvertSoundTo3D(const char* tag, float* buffer, uint32_t count);

/* Pose of one source: frame origin e, source position s, listener position l (world) and
 * listener orientation q. */
void _vm3dUpdateSourcePosition(const char* tag, double e1, double e2, double e3, double s1,
                               double s2, double s3, double l1, double l2, double l3, double q1,
                               double q2, double q3, double q4);

/* Stores the listener orientation and frame origin in the source (Unity). */
void _vm3dUpdateListenerOrientation(const char* tag, double q1, double q2, double q3, double q4,
                                    double e1, double e2, double e3);

/* Output gain of the source. */
void _vm3dSetVolume(const char* tag, float volume);

/* Attaches an occluder polygon: vertex_count vertices of x, y, z (engine frame, metres),
 * 3 to 16 of them. */
void _vm3dSetOccluder(const char* tag, const float* vertices, int32_t vertex_count);

/* Rebuilds a room-mode source for a new room and pose; returns when done and always answers
 * VM3D_RESULT_SUCCESS: the outcome shows in the next block and _vm3dIsSourceInRange. A
 * fast-spatialization source refuses it (INVALID_PARAMETER, host code 603, kept as its latest
 * failure) and goes on as before. */
int _vm3dResetSoundSource(const char* tag, double e1, double e2, double e3, double s1, double s2,
                          double s3, double l1, double l2, double l3, double room_x, double room_y,
                          double room_z, double wall1, double wall2, double wall3, double wall4,
                          double wall5, double wall6, double response_seconds,
                          uint32_t support_order);

/* VM3D_RESULT_OUT_OF_RANGE when the source left its room, else VM3D_RESULT_SUCCESS. */
int _vm3dIsSourceInRange(const char* tag);

void _vm3dDestroySource(const char* tag);

/* An opaque handle of the source for _vm3dNAP_SetSoundSourcePtr; NULL for an unknown tag. */
void* _vm3dGetSoundSourcePtr(const char* tag);

/* Destroys the listener, every source, the controller and the logger; a second call does
 * nothing. */
void _vm3dShutdown3DSoundEngine(void);

int32_t _vm3dGetVersionMajor(void);
int32_t _vm3dGetVersionMinor(void);
int32_t _vm3dGetBuildDate(void); /* yyyymmdd */

/* Unity: binds the effect instances whose "SoundSource ID" parameter is `id` to a source
 * handle, and removes that binding. */
void _vm3dNAP_SetSoundSourcePtr(float id, void* source);
void _vm3dNAP_DestroySoundSourcePtr(float id);

#ifdef __cplusplus
}
#endif

#endif
