/*
 * Loads a file into one heap block, sized by seeking to the end and back. The open test and the
 * read both go through platform_open_regular_file, so they refuse the same kinds of path. Once the
 * stream is open, each outcome reaches the single fclose.
 */
#include "platform/whole_file.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/regular_file.h"

/* A stream over the regular file at `path`, or null. */
static FILE* open_regular_stream(const char* path)
{
    const int fd = platform_open_regular_file(path);
    if (fd < 0)
        return NULL;
    // On success the stream owns the descriptor and fclose closes both; on failure it is still
    // ours to close.
    FILE* file = fdopen(fd, "rb");
    if (!file)
        close(fd);
    return file;
}

int platform_file_opens(const char* path)
{
    const int fd = platform_open_regular_file(path);
    if (fd < 0)
        return 0;
    close(fd);
    return 1;
}

platform_file_status platform_read_whole_file(const char* path, uint8_t** data, int32_t* size)
{
    *data = 0;
    *size = 0;
    FILE* file = open_regular_stream(path);
    if (!file)
        return PLATFORM_FILE_OPEN_FAILED;
    platform_file_status status = PLATFORM_FILE_OK;
    // Stays -1 when the seek fails, which the range test turns into PLATFORM_FILE_NO_SIZE.
    long end = -1;
    if (fseek(file, 0, SEEK_END) == 0)
        end = ftell(file);
    /* The size travels as an int32_t: a larger file is refused, never cut. */
    if (end <= 0 || end > INT32_MAX) {
        status = PLATFORM_FILE_NO_SIZE;
    } else {
        *size = (int32_t)end;
        uint8_t* block = 0;
        if (fseek(file, 0, SEEK_SET) != 0) {
            status = PLATFORM_FILE_NO_SIZE;
        } else if (!(block = (uint8_t*)malloc((size_t)end))) {
            status = PLATFORM_FILE_NO_MEMORY;
        } else if (fread(block, 1, (size_t)end, file) != (size_t)end) {
            // *data is still null here, since it is set only after a full read.
            free(block);
            status = PLATFORM_FILE_SHORT_READ;
        } else {
            *data = block;
        }
    }
    fclose(file);
    return status;
}

void platform_free_file_block(uint8_t* data)
{
    free(data);
}
