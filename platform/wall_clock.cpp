/*
 * Widens the C library's time to 64 bits, in whole seconds.
 */
#include "platform/wall_clock.h"

#include <time.h>

int64_t platform_wall_clock_seconds(void)
{
    return (int64_t)time(0);
}
