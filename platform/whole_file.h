#ifndef VM3D_PLATFORM_WHOLE_FILE_H
#define VM3D_PLATFORM_WHOLE_FILE_H

#include <stdint.h>

/* Outcome of reading a file whole, one value per step that can fail. */
typedef enum platform_file_status {
    PLATFORM_FILE_OK = 0,
    PLATFORM_FILE_OPEN_FAILED, /* no regular file that opens for reading */
    PLATFORM_FILE_NO_SIZE,     /* its size is 0, unknown, or above INT32_MAX */
    PLATFORM_FILE_NO_MEMORY,   /* no block of its size */
    PLATFORM_FILE_SHORT_READ   /* fewer bytes read than its size */
} platform_file_status;

/* 1 when the path names a regular file (a link to one included) that opens
 * for reading; it is closed again at once. 0 otherwise, also for a folder, a
 * device or a FIFO, which are never waited on. */
int platform_file_opens(const char* path);

/* Reads the regular file at `path` whole (binary) into a new block. On success
 * *data holds its bytes and *size their count; release the block with
 * platform_free_file_block. On failure *data is null and nothing is held;
 * *size holds the size found before the failing step (0 before it). */
platform_file_status platform_read_whole_file(const char* path, uint8_t** data, int32_t* size);

/* Releases a block of platform_read_whole_file; accepts null. */
void platform_free_file_block(uint8_t* data);

#endif
