#include "platform/whole_file.h"

#include <stdio.h>
#include <stdlib.h>

int platform_file_opens(const char* path)
{
    FILE* file = fopen(path, "r");
    if (!file)
        return 0;
    fclose(file);
    return 1;
}

platform_file_status platform_read_whole_file(const char* path, uint8_t** data, int32_t* size)
{
    *data = 0;
    *size = 0;
    FILE* file = fopen(path, "rb");
    if (!file)
        return PLATFORM_FILE_OPEN_FAILED;
    platform_file_status status = PLATFORM_FILE_OK;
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
