#ifndef VM3D_ENGINE_ROOM_VSRC_LIST_H
#define VM3D_ENGINE_ROOM_VSRC_LIST_H

#include "vellamore3d/engine.h"

/* The virtual-source list of a piecewise-planar room: entries put at the
 * head, each owning its position and its face path (the faces themselves
 * belong to the settings). The list lives within one render. */

/* The 48 band gains of an entry's path: the product of the reflection
 * factors of the faces on it (1.0 for the direct sound). */
void path_gain(const image_tree_node* entry, double gains[BAND_COUNT]);

/* Renders every entry from the head of work->vsrc_list with render_vsrc,
 * one random draw each, in list order. */
void render_vsrc_list(const source_params* params, work_area* work, const hrtf_data* hrtf,
                      const hrtf_hash* hash);

/* Releases the list and sets work->vsrc_list to null. */
void free_vsrc_list(work_area* work);

/* Releases a chain of entries linked by `next`, each with its position and
 * face path; accepts null. */
void free_vsrc_entries(image_tree_node* entries);

#endif
