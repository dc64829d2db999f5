/*
 * Walks the virtual-source list of a planar room, turning each entry's face path into band gains
 * for the path renderer, and releases the entries with all they own.
 */
#include "engine/room/vsrc_list.h"

#include <stdlib.h>

#include "engine/room/vsrc_render.h"

void path_gain(const image_tree_node* entry, double gains[BAND_COUNT])
{
    for (int32_t b = 0; b < BAND_COUNT; ++b)
        gains[b] = 1.0;
    for (const path_node* step = entry->face_path; step; step = step->next) {
        // A step without a face leaves the gains unchanged.
        if (!step->face)
            continue;
        // A face met twice counts twice: a factor of 0.5 gives 0.25.
        for (int32_t b = 0; b < BAND_COUNT; ++b)
            gains[b] *= step->face->reflection[b];
    }
}

void render_vsrc_list(const source_params* params, work_area* work, const hrtf_data* hrtf,
                      const hrtf_hash* hash)
{
    for (const image_tree_node* entry = work->vsrc_list; entry; entry = entry->next) {
        /* all 48 bands; render_vsrc applies its own flat-walls rule */
        double gains[BAND_COUNT];
        path_gain(entry, gains);
        const vector_node position = *entry->position;
        render_vsrc(params, work, hrtf, hash, &position, entry->order, gains);
    }
}

void free_vsrc_entries(image_tree_node* entries)
{
    while (entries) {
        // The link must be read before its entry is freed.
        image_tree_node* next = entries->next;
        path_node* step = entries->face_path;
        while (step) {
            path_node* after = step->next;
            free(step);
            step = after;
        }
        free(entries->position);
        free(entries);
        entries = next;
    }
}

void free_vsrc_list(work_area* work)
{
    image_tree_node* head = work->vsrc_list;
    // Detached first, so work does not point at freed entries and a second call does nothing.
    work->vsrc_list = NULL;
    free_vsrc_entries(head);
}
