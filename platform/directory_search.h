#ifndef VM3D_PLATFORM_DIRECTORY_SEARCH_H
#define VM3D_PLATFORM_DIRECTORY_SEARCH_H

/* A search of one folder for the names that match a wildcard pattern
 * (fnmatch: "*", "?", "[...]"; case-sensitive). The names are taken when the
 * search starts and yielded in ascending byte order. */
typedef struct platform_directory_search platform_directory_search;

/* Starts a search; null when the folder cannot be read, nothing matches or
 * memory runs out. */
platform_directory_search* platform_directory_search_start(const char* folder, const char* pattern);

/* The next matching name, or null after the last one. The text stays valid
 * until the search ends. */
const char* platform_directory_search_next(platform_directory_search* search);

/* Ends a search and releases it; accepts null. */
void platform_directory_search_end(platform_directory_search* search);

#endif
