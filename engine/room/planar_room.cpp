#include "engine/room/planar_room.h"

/* Placeholder until the piecewise-planar room lands: renders nothing. */
void render_planar_room(const source_params*, work_area*, const hrtf_data*, const hrtf_hash*,
                        const vector_node*, int32_t, int32_t)
{
}
