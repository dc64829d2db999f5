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
 *      the block stays until the source is destroyed). The size query belongs after the
 *      source's last reset before its start: a reset may need a larger block. Sources are
 *      created after steps 2 and 3: a source takes its response length from the loaded data
 *      set's rate.
 *   5. Per block: _vm3dUpdateSourcePosition, then _vm3dConvertSoundTo3D on one block of
 *      B interleaved stereo frames (2B floats) whose left channel is the mono input; the
 *      binaural output replaces it in place. Unity binds sources to its effect instances
 *      with _vm3dGetSoundSourcePtr, _vm3dNAP_SetSoundSourcePtr and
 *      _vm3dUpdateListenerOrientation, and renders through the plugin.
 *   6. At any time, also while blocks render (see Threads): _vm3dSetVolume,
 *      _vm3dSetOccluder, _vm3dResetSoundSource, _vm3dIsSourceInRange,
 *      _vm3dIs3DSoundEngineRunning.
 *   7. _vm3dDestroySource per source (Unity: unbinding first with
 *      _vm3dNAP_DestroySoundSourcePtr is good form; the destruction removes the source's
 *      bindings itself), then _vm3dShutdown3DSoundEngine.
 * The version queries may be called at any time.
 *
 * Ownership: texts (ID tags, folder, file name, log path) are copied by the call that takes
 * them; a NULL text is taken as "". The HRTF data file, or the caller's image of it, is copied when the listener is
 * created and released once the data set is loaded. Caller blocks stay the caller's: the
 * library carves into them and never frees them. Sample buffers are read and written only
 * during the call. A source handle belongs to the library and is invalid once its source is
 * destroyed. Failures are reported by result codes only (see below); the log file, when
 * logging is on, says what failed.
 *
 * Caller blocks: a block for _vm3dStartListener or _vm3dStartSource may start at any
 * address. The library carves from the first 64-byte boundary inside it, and the size
 * queries include the up to 63 bytes that takes; a block of the queried size is enough
 * wherever it starts.
 *
 * Starting again without a shutdown:
 *   - A second _vm3dSetup keeps the logger and controller (with their engine type, block
 *     length, rate, unit scale and log settings) and only sets the personalization again.
 *   - A second _vm3dInit3DSoundEngine installs a new logger and controller; the earlier ones,
 *     with their listener and sources, are no longer reachable by ID tag and are destroyed
 *     by the next _vm3dShutdown3DSoundEngine, after the current ones.
 *   - A second _vm3dStart3DSoundEngine (after a new personalization, say) creates a new
 *     listener for the sources created from then on. The listener it replaces is freed at
 *     once when no source was created on it, else when its last source is destroyed; its
 *     sources go on rendering its data set until then.
 *
 * HRTF data: `cmake --install` puts the built-in data file at
 * share/vellamore3d/default_hrtf.bin under the install prefix
 * (`pkg-config --variable=hrtf_file vellamore3d` gives its path; pass it as the file name
 * with an empty folder). It holds sets at 16000, 22050, 32000, 44100, 48000, 88200 and
 * 96000 Hz. The writer that makes such files is installed as bin/vm3d-hrtf-writer.
 *
 * Units and frames:
 *   - World frame: x right, y up, z forward, in world units; the unit scale given at set-up
 *     is metres per world unit. The pose calls give the frame origin e, the source s and the
 *     listener l as world points. A source's room is a box centred on e, its size given along
 *     the world axes. Inside the library the engine frame is e with x right, y backwards, z
 *     down, in metres: a world point p becomes ((p1 - e1), (e3 - p3), (e2 - p2)) x unit scale.
 *   - Head values (head radius, torso radius, neck gap) are in world units too: creating the
 *     listener multiplies them by the unit scale (each _vm3dStart3DSoundEngine does so again
 *     on the values it holds).
 *   - Orientation: a quaternion q = (q1, q2, q3, q4) = (w, x, y, z), q1 the scalar part and
 *     (q2, q3, q4) the vector part along the world x, y, z axes. It turns the listener's own
 *     axes (facing +z, up +y) into the world's; the identity (1, 0, 0, 0) faces ahead. A Unity
 *     Quaternion (x, y, z, w) is passed as (w, x, y, z). It is not normalised: where
 *     |2 (q1 q4 + q2 q3)| exceeds 1 by more than 1e-6 (no unit quaternion does; rounding
 *     alone stays within that and counts as 1) the angles are not a number and the blocks
 *     pass through unprocessed. Engine type 2 reads angles instead (see the engine types).
 *   - Walls: the six wall arguments are reflection factors, clamped into [0, 1], in the order
 *     left, right, front, back, ceiling, floor: in world terms the walls at x = -size/2,
 *     x = +size/2, z = +size/2 (ahead), z = -size/2, y = +size/2 (up) and y = -size/2 from
 *     the room centre (the engine's x-, x+, y-, y+, z-, z+ walls).
 *   - Minimum and maximum distances are in world units; volumes are linear gains.
 *   - Occluder vertices are given in the engine frame (x right, y backwards, z down) in
 *     metres, about the room centre, as they are: no origin, scale or axis exchange applies.
 * Times are in seconds, rates in Hz, block lengths in frames.
 *
 * Threads. A game has a main thread, job threads for the slow calls and an audio thread
 * (or one audio thread per source). Each source has a block lock: a block holds it, and
 * every call that changes or frees what a block reads takes it only for its short change
 * (a pose, the orientation, the volume, an occluder, a reset's swap of rooms, the
 * shutting-down mark, destruction), so a block never sees half a change. The audio thread
 * waits only for a call that is inside such a change, never for one that is merely waiting
 * or for long work: a reset prepares its new room outside the lock while the old one goes
 * on rendering, preparations and files are handled outside every lock a block takes, and a
 * block's look-up of its source never waits for another source's creation. A control call
 * waits for the block in progress (longer when its own thread is starved of processor
 * time). With logging off the audio thread never allocates.
 *   - Alone (no other export running): _vm3dSetup, _vm3dInit3DSoundEngine, the
 *     personalization calls, _vm3dStart3DSoundEngine, _vm3dQueryListenerAvailMem and
 *     _vm3dStartListener.
 *   - From any control thread, also several at once and while blocks render:
 *     _vm3dSetSoundSource, _vm3dDestroySource, _vm3dUpdateSourcePosition,
 *     _vm3dUpdateListenerOrientation, _vm3dSetVolume, _vm3dSetOccluder,
 *     _vm3dResetSoundSource (it blocks its caller for the rebuild, 20 to 150 ms: a job
 *     thread's call), _vm3dIsSourceInRange, _vm3dGetSoundSourcePtr,
 *     _vm3dIs3DSoundEngineRunning and the binding calls. Resets and occluder changes of one
 *     source run one after the other. _vm3dDestroySource waits for the calls in progress on
 *     that source (a reset on a job thread included) and for its block in progress; calls
 *     that come after it find no source.
 *   - _vm3dQuerySourceAvailMem and _vm3dStartSource: before the source's first block, and
 *     not while another call on the same source runs.
 *   - _vm3dShutdown3DSoundEngine: on a control thread once no new call will begin. It waits
 *     for the calls in progress on sources (a job thread's reset or occluder change); a reset
 *     that reaches a source after the shutdown has begun does nothing.
 *   - Generic path: _vm3dConvertSoundTo3D on the audio thread, one thread per source at a
 *     time. The pose update and the block are two separate holds of the lock, so another
 *     thread's change may come between them.
 *   - Unity path: the process callback holds the binding map's lock from its look-up to the
 *     end of the block, and the source's block lock from its pose update to its last output
 *     sample. _vm3dNAP_SetSoundSourcePtr, _vm3dNAP_DestroySoundSourcePtr, _vm3dDestroySource
 *     of a bound source (its bindings go first, after its block in progress) and
 *     _vm3dShutdown3DSoundEngine may come while instances render. During the shutdown, from
 *     the moment it stops a source until that source is destroyed, a bound instance copies
 *     its input to `out` unprocessed; once the source is destroyed its bindings are gone, and
 *     its instances, like unbound ones, leave `out` untouched.
 *
 * Logging is for diagnosis and is not real-time safe: each line opens, appends to and closes
 * the log file under a lock that every thread shares, so with logging on a block that logs
 * (a failed step, every block of a source outside its room, a block during shutdown) waits
 * for the file and for another thread's line. With logging off nothing is built or written.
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
/* _vm3dStartSource on a source already started, or with a caller block when a reset since
 * the last _vm3dQuerySourceAvailMem needs a larger one (nothing is written into the block;
 * query again). */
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
/* A fast source's block without its data set's spectrum cache (its build failed). */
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
/* Not answered through this interface: each data set has a spectrum cache of its own. */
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

/* Engine types, fixed at set-up for the listener and every source.
 *
 *   type      HRTF data     sets it takes         data set loaded by       sources prepared by
 *   0, 1, 6+  file          any rate, resampled   _vm3dStartListener       _vm3dStartSource
 *   2         file          exactly output rate   _vm3dStartListener       _vm3dStartSource
 *   3, 4      file          exactly output rate   _vm3dStart3DSoundEngine  their creation
 *   5         memory image  exactly output rate   _vm3dStartListener       _vm3dStartSource
 *
 * "Exactly output rate": the data file must hold a set at the output rate, else the load
 * fails with VM3D_RESULT_HRTF_FREQ_MISMATCH; the other types resample the nearest set.
 *
 * What _vm3dUpdateSourcePosition uses:
 *   2       the call's e, s and l; (q2, q3, q4) are angles in radians, the listener
 *           orientation Rz(-q2) Ry(q4) Rx(q3) about the engine axes; q1 is not read.
 *   3       the call's s and l with the frame origin and quaternion that
 *           _vm3dUpdateListenerOrientation stored; the call's e and q are ignored.
 *   4       the call's e, s, l and q.
 *   others  nothing: poses are ignored, and the source keeps the pose of its creation (0.75
 *           units right of and 1 unit ahead of the room centre, the listener at the centre)
 *           or of its last reset.
 * Types 3 and 4 (and the reset) place the listener at a fixed ear offset from l along the
 * world axes: 0.0118 units right, 0.0287 ahead and 0.0047 below; type 2 takes l as it is.
 * The ID tag "butterfly3" (exactly) takes a path of its own: with type 3 the call's e, s, l
 * and q, without the ear offset, and for a fast source without head rotation and distance
 * gain; with every other type the call does nothing. */
#define VM3D_ENGINE_RESAMPLING 0 /* HRTF data file resampled to the output rate */
#define VM3D_ENGINE_ANGLES 2     /* poses with angles */
#define VM3D_ENGINE_UNITY 3      /* listener and sources prepared when created */
#define VM3D_ENGINE_GENERIC 4    /* likewise */
#define VM3D_ENGINE_MEMORY 5     /* HRTF data file image in memory */

/* Set-up. Head values in world units; block_length even and at least 128 (sources refuse
 * others with VM3D_RESULT_INVALID_PARAMETER); log_switch 0 or 1. The file name is joined to
 * the folder as it stands, with no separator added. The reserved text is ignored. An
 * existing logger and controller stay (only the personalization is set again). */
void _vm3dSetup(double head_radius, double neck_gap, double torso_radius, double unit_scale,
                uint32_t engine_type, uint32_t block_length, uint32_t log_switch,
                uint32_t sample_rate, const char* hrtf_folder, const char* hrtf_file_name,
                const char* reserved, const char* log_path);

/* Installs a new logger and controller without a personalization. */
void _vm3dInit3DSoundEngine(const char* hrtf_folder, uint32_t engine_type, const char* reserved,
                            uint32_t block_length, uint32_t sample_rate, uint32_t log_switch,
                            const char* log_path, double unit_scale);

/* The HRTF data file name (joined to the folder as it is) and head values (world units). */
void _vm3dSetPersonalization(const char* hrtf_file_name, double head_radius, double torso_radius,
                             double neck_gap);

/* The HRTF data file's image in memory (engine type 5) and head values (world units). The
 * next _vm3dStart3DSoundEngine copies the image, and the caller may free it once that call
 * has returned; a later start finds no image (VM3D_RESULT_HRTF_IFAILURE) until this is
 * called again. */
void _vm3dSetPersonalization_WwiseAndroid(const void* image, uint32_t image_size,
                                          double head_radius, double torso_radius, double neck_gap);

/* Creates the listener and marks the engine running, whatever the outcome; answers the
 * listener's: VM3D_RESULT_HRTF_OPEN_FAILURE when the data file does not open,
 * VM3D_RESULT_HRTF_IFAILURE when it cannot be read or no image was given, and for types 3
 * and 4 the load's code. */
int _vm3dStart3DSoundEngine(void);

/* Bytes of the caller block for _vm3dStartListener; 0 on failure or without a listener. */
uint32_t _vm3dQueryListenerAvailMem(void);

/* Loads the HRTF data set (engine types other than 3 and 4), into pool when not NULL. Once
 * only: a second call, or one with type 3 or 4, answers VM3D_RESULT_NULL_ARGUMENT (the data
 * file image is gone) and the loaded set stays. */
int _vm3dStartListener(void* pool);

/* VM3D_RESULT_ENGINE_RUNNING once a start was called, else VM3D_RESULT_ENGINE_NOT_RUNNING. */
int _vm3dIs3DSoundEngineRunning(void);

/* Creates a source under a new ID tag.
 *   room_x, room_y, room_z: the box room along the world x, y, z axes, world units, centred
 *     on the frame origin of the pose calls (a fast source's room is 10^6 units each way).
 *   wall1..wall6: reflection factors of the left, right, front, back, ceiling and floor
 *     walls (see the units above). `ignored` is not read.
 *   min_distance, max_distance (world units): room mode, a path's level stops growing
 *     below min_distance, and the source fades linearly from full level at max_distance / 2
 *     from the listener to 0 at max_distance, its blocks silent from there on. Fast mode:
 *     the level is the process-wide base level up to one unit beyond min_distance, falls as
 *     1 / (d - min_distance) beyond that, and is 0 from max_distance on (d the distance of
 *     the pose call; see _vm3dSetVolume).
 *   response_seconds: the room response length, rounded up to whole blocks (fast mode: 16
 *     blocks, whatever is given). From 0 (one block) to below 2^31 samples at the output
 *     rate; a value below -B / rate, not a number, or of 2^31 samples or more is refused
 *     with VM3D_RESULT_INVALID_PARAMETER when the source is prepared. Memory grows with it.
 *   support_order: reflection orders 0 to 2 are rendered anew at every block, orders 3 to
 *     support_order - 1 once, from the pose at preparation or reset. 1 to 48: larger is taken
 *     as 48, below 1 is refused with VM3D_RESULT_INVALID_PARAMETER when the source is
 *     prepared. Not used in fast mode.
 *   Room mode: each path's level is 1 / sqrt(max(r, min)^2 + 0.25^2), r its length and min
 *     the minimum distance, both in metres (world units times the unit scale).
 *   fast: fast spatialization (nearest measured HRIR pair, no room); overlap: the
 *     Hann-windowed overlap-add in place of the crossfade, whose output comes B/2 frames
 *     later than the crossfade's.
 * Answers VM3D_RESULT_TAG_EXISTS for a tag in use; otherwise the new source's outcome (for
 * types 3 and 4, its preparation's), under its tag also when it failed. The preparation
 * needs the source's pose inside the room. Until a pose update that is the starting pose,
 * 0.75 units right of and 1 ahead of the room centre: a room narrower than 1.5 units or less
 * than 2 deep fails with VM3D_RESULT_OUT_OF_RANGE. */
int _vm3dSetSoundSource(const char* tag, double room_x, double room_y, double room_z, double wall1,
                        double wall2, double wall3, double wall4, double wall5, double wall6,
                        double ignored, double min_distance, double max_distance,
                        double response_seconds, int32_t support_order, uint8_t fast,
                        uint8_t overlap);

/* Bytes of the caller block for _vm3dStartSource (the source's buffers, 16 x B bytes, then
 * its engine state, from the block's first 64-byte boundary); 0 for an unknown tag or a
 * failure, which is stored. Ask after the source's last reset. */
uint32_t _vm3dQuerySourceAvailMem(const char* tag);

/* Creates the source's buffers and engine state (engine types other than 3 and 4), carved
 * from pool when not NULL; the preparation checks the source's pose at that moment. A
 * source reset before its start starts in the reset's room and pose. A source that is
 * already started refuses it (VM3D_RESULT_ILLEGAL_UPDATE) and keeps its state; so does a
 * start with a block when a reset since the last size query needs a larger one (the block
 * is not touched). */
int _vm3dStartSource(const char* tag, void* pool);

/* Renders one block in place: buffer holds `count` floats, interleaved stereo, and count is
 * twice the block length; the output is scaled by the source's volume. A failure leaves the
 * buffer as it was. Answers the source's latest stored failure (see the result codes): a
 * count other than 2B and a source without buffers are stored; a refused input step (source
 * outside its room, pose not a number) is not. The block after a successful reset is
 * silence. A NULL buffer answers VM3D_RESULT_NO_OBJECT. */
int _vm3dConvertSoundTo3D(const char* tag, float* buffer, uint32_t count);

/* Pose of one source for its next blocks, as its engine type takes it (see the engine
 * types): frame origin e, source position s, listener position l (world) and listener
 * orientation q. A fast source's position is turned into head coordinates and its volume
 * set from the distance (see _vm3dSetVolume). Nothing is checked here: a pose outside the
 * room or not a number shows only as blocks passing through unprocessed. */
void _vm3dUpdateSourcePosition(const char* tag, double e1, double e2, double e3, double s1,
                               double s2, double s3, double l1, double l2, double l3, double q1,
                               double q2, double q3, double q4);

/* Stores the listener orientation and frame origin in the source, for engine type 3's pose
 * updates and the Unity plugin; nothing else changes. */
void _vm3dUpdateListenerOrientation(const char* tag, double q1, double q2, double q3, double q4,
                                    double e1, double e2, double e3);

/* Output gain of the source, 2.0 at creation. A fast source's pose update overwrites it:
 * volume = base x g, with g = 1 up to min_distance + 1, 1 / (d - min_distance) beyond, 0
 * from max_distance on, d the distance between the call's s and l in world units (no unit
 * scale). So on a fast source _vm3dSetVolume lasts until its next pose update. The base
 * level is one for the whole process: it is taken the first time any fast source computes a
 * distance gain (a pose update, or a Unity block), from that source's volume then (2.0
 * unless _vm3dSetVolume ran on it before), and kept through shutdown and new set-ups. */
void _vm3dSetVolume(const char* tag, float volume);

/* Attaches an occluder polygon: vertex_count vertices of x, y, z (engine frame, metres),
 * 3 to 16 of them, in one plane, convex. A polygon that fails its check is stored as the
 * source's failure and stays attached all the same; more than 16 vertices attach nothing.
 * The polygon it replaces is freed. A reset keeps the occluder. */
void _vm3dSetOccluder(const char* tag, const float* vertices, int32_t vertex_count);

/* Rebuilds a room-mode source for a new room and pose (listener facing ahead until the next
 * pose update), with the creation's distances; returns when done and always answers
 * VM3D_RESULT_SUCCESS: the outcome shows in the next block and in _vm3dIsSourceInRange. On
 * success the next block is silence. A failed preparation is stored and the old room goes
 * on (a new source position outside the new room: VM3D_RESULT_OUT_OF_RANGE). A failed
 * release of the old room (its last pose had left it: VM3D_RESULT_OUT_OF_RANGE) is stored
 * with the new room live and no silent block. A fast-spatialization source refuses it
 * (VM3D_RESULT_INVALID_PARAMETER, stored) and goes on as before. */
int _vm3dResetSoundSource(const char* tag, double e1, double e2, double e3, double s1, double s2,
                          double s3, double l1, double l2, double l3, double room_x, double room_y,
                          double room_z, double wall1, double wall2, double wall3, double wall4,
                          double wall5, double wall6, double response_seconds,
                          uint32_t support_order);

/* VM3D_RESULT_OUT_OF_RANGE when the source's latest stored failure is SOURCE_OUT_OF_RANGE,
 * else VM3D_RESULT_SUCCESS (also after any other failure, and for an unknown tag). It tells
 * what a step stored, not where the source is now. The steps that store it: a preparation
 * or its size query that finds the pose outside the room (creation for types 3 and 4,
 * _vm3dStartSource, _vm3dQuerySourceAvailMem); a reset whose new source position lies
 * outside the new room, or whose release of the old room fails because the last pose had
 * left it; a block's support or output step. A pose update that leaves the room stores
 * nothing: the input step of its blocks refuses them first and is not stored, so they pass
 * through unprocessed while this keeps answering VM3D_RESULT_SUCCESS. Once stored, the code
 * stays (also when the source is back inside) until another failure replaces it. */
int _vm3dIsSourceInRange(const char* tag);

/* Destroys the source, after its block in progress and after the calls on it in progress on
 * other threads (a reset included); its Unity bindings are removed, and its handle and
 * caller block are free afterwards. */
void _vm3dDestroySource(const char* tag);

/* An opaque handle of the source for _vm3dNAP_SetSoundSourcePtr; NULL for an unknown tag. */
void* _vm3dGetSoundSourcePtr(const char* tag);

/* Stops every source's blocks and waits for the resets in progress, then destroys the
 * listeners, every source (removing their Unity bindings), the controller and the logger;
 * a second call does nothing. */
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
