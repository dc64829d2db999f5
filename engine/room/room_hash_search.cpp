/*
 * Offers each file in the room hash folder that fits the pattern to load_room_hash. The result is
 * 1 after at least one hit; no folder, a search that does not start and no match give 0 alike.
 */
#include <stdio.h>
#include <stdlib.h>

#include "engine/room/room_hash.h"
#include "platform/directory_search.h"
#include "platform/user_data_folder.h"

char* room_hash_folder(void)
{
    return platform_user_data_folder(ROOM_HASH_FOLDER_NAME);
}

int32_t find_room_hash(const source_params* params, work_area* work, const vector_node* source,
                       const vector_node* listener)
{
    char* folder = room_hash_folder();
    if (!folder)
        return 0;
    platform_directory_search* search = platform_directory_search_start(folder, ROOM_HASH_PATTERN);
    // The folder string is owned here and freed before the test, so both outcomes release it.
    free(folder);
    if (!search)
        return 0;
    int32_t hit = 0;
    /* each hit replaces the list: the last matching file is the one in use */
    for (const char* name; (name = platform_directory_search_next(search)) != NULL;) {
        if (load_room_hash(params, work, source, listener, name)) {
            printf("+++ hash match found, hash %s loaded +++\n", name);
            hit = 1;
        }
    }
    platform_directory_search_end(search);
    return hit;
}
