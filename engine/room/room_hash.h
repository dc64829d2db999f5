#ifndef VM3D_ENGINE_ROOM_ROOM_HASH_H
#define VM3D_ENGINE_ROOM_ROOM_HASH_H

#include "vellamore3d/engine.h"

/* Room-hash files (".vcn"): a piecewise-planar room's faces, the source and
 * listener points and the virtual-source list found for them. Little-endian,
 * no gaps:
 *   0  magic "PPSLqmx0"            8  u8 coordinate mode
 *   9  u8 order limit             10  u16 response length / 2048, truncated
 *  12  u16 face count F           14  u16 virtual-source count V
 *  16  source x, y, z (f64)       40  listener x, y, z (f64)
 *  64  FANP: u16 per face, bits 0-14 vertex count, bit 15 occluding
 *      VALL: u8 order per virtual source
 *      FL1P: every face's vertices, x, y, z (f64)
 *      VS1P: every virtual source's position, x, y, z (f64)
 *      FLEC: every virtual source's face indices (u8), path order
 *  size - 4: u32 CRC-32 of all bytes before it
 * The files are found in the room-hash folder, "LuEngine" in the per-user
 * application-data folder. */

#define ROOM_HASH_MAGIC "PPSLqmx0"
#define ROOM_HASH_HEADER_SIZE 64
#define ROOM_HASH_LENGTH_UNIT 2048
#define ROOM_HASH_FOLDER_NAME "LuEngine"
#define ROOM_HASH_PATTERN "*.vcn"
#define ROOM_HASH_OUTPUT_NAME "0000.vcn"

/* The room-hash folder as a new string (free() releases it), or null. */
char* room_hash_folder(void);

/* Tries every "*.vcn" file of the folder in ascending name order; each that
 * matches replaces work->vsrc_list and prints the hit line. 1 when at least
 * one file loaded, 0 otherwise (also when the folder cannot be read). source
 * and listener are the caller's records, only read. */
int32_t find_room_hash(const source_params* params, work_area* work, const vector_node* source,
                       const vector_node* listener);

/* Reads the named file of the folder whole and matches it (below). */
int32_t load_room_hash(const source_params* params, work_area* work, const vector_node* source,
                       const vector_node* listener, const char* file_name);

/* Matches a whole file's content of `size` bytes against the settings, the
 * work area's coordinate mode and the two points. On a match its entries of
 * orders early_order_limit .. support_order_limit - 1 replace
 * work->vsrc_list (the entries replaced are released) and the answer is 1.
 * On anything else (short, bad checksum, any mismatch, a section past the
 * end, a face index of F or more, no memory) the answer is 0 and the list is
 * untouched. Nothing outside data[0, size) is read. */
int32_t match_room_hash(const source_params* params, work_area* work, const vector_node* source,
                        const vector_node* listener, const uint8_t* data, int64_t size);

#endif
