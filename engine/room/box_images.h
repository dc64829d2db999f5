#ifndef VM3D_ENGINE_ROOM_BOX_IMAGES_H
#define VM3D_ENGINE_ROOM_BOX_IMAGES_H

#include "vellamore3d/engine.h"

/* Renders the images of orders min_order .. max_order-1 reachable from
 * `image` (of order `depth`), depth first, walls x-, x+, y-, y+, z-, z+. */
void render_box_images(const source_params* params, work_area* work, const hrtf_data* hrtf,
                       const hrtf_hash* hash, const vector_node* image,
                       const vector_node* room_size, const double gains[BAND_COUNT], int32_t depth,
                       int32_t min_order, int32_t max_order);

/* Test-and-set of the visited lattice: 1 = skip, 0 = newly marked. */
int32_t lattice_visit(const vector_node* p, const vector_node* room_size, int32_t k,
                      uint8_t* bitmap);

/* Image of a room-centred point across box wall k (0 to 5). */
vector_node mirror_box_wall(const vector_node* p, const vector_node* room_size, int32_t k);

#endif
