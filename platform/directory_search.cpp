/*
 * Lists the folder entries that match a shell pattern, as a sorted snapshot. Starting a search
 * copies all matching names, each next call hands out one, and ending it frees them. Returned
 * names belong to the search and must not be used after its end.
 */
#include "platform/directory_search.h"

#include <dirent.h>
#include <fnmatch.h>
#include <stdlib.h>
#include <string.h>

struct platform_directory_search {
    char** names;
    size_t count;
    size_t next;
};

static int compare_names(const void* a, const void* b)
{
    // qsort passes pointers to the array elements, hence the extra dereference.
    return strcmp(*(char* const*)a, *(char* const*)b);
}

void platform_directory_search_end(platform_directory_search* search)
{
    if (!search)
        return;
    for (size_t i = 0; i < search->count; ++i)
        free(search->names[i]);
    free(search->names);
    free(search);
}

platform_directory_search* platform_directory_search_start(const char* folder, const char* pattern)
{
    DIR* dir = opendir(folder);
    if (!dir)
        return NULL;
    platform_directory_search* search =
        (platform_directory_search*)calloc(1, sizeof(platform_directory_search));
    size_t capacity = 0;
    int failed = search == NULL;
    for (struct dirent* entry; !failed && (entry = readdir(dir)) != NULL;) {
        // With no flags, a pattern of * also matches names with a leading dot, including . and the
        // parent entry.
        if (fnmatch(pattern, entry->d_name, 0) != 0)
            continue;
        if (search->count == capacity) {
            const size_t grown = capacity ? 2 * capacity : 8;
            char** names = (char**)realloc(search->names, grown * sizeof(char*));
            if (!names) {
                failed = 1;
                break;
            }
            search->names = names;
            capacity = grown;
        }
        // The name is copied because a later readdir may overwrite the entry.
        char* name = strdup(entry->d_name);
        if (!name) {
            failed = 1;
            break;
        }
        search->names[search->count++] = name;
    }
    closedir(dir);
    // No match gives null just as a failure does; the names gathered so far are released.
    if (failed || search->count == 0) {
        platform_directory_search_end(search);
        return NULL;
    }
    qsort(search->names, search->count, sizeof(char*), compare_names);
    return search;
}

const char* platform_directory_search_next(platform_directory_search* search)
{
    if (!search || search->next >= search->count)
        return NULL;
    return search->names[search->next++];
}
