#include "engine/room/room_response.h"

/* Placeholder until the room acoustics land: renders nothing. */
void render_room_response(const source_params*, work_area*, const hrtf_data*, const hrtf_hash*,
                          int32_t)
{
}
