#ifndef VM3D_PLATFORM_WALL_CLOCK_H
#define VM3D_PLATFORM_WALL_CLOCK_H

#include <stdint.h>

/* Seconds since the epoch, from the system's wall clock. */
int64_t platform_wall_clock_seconds(void);

#endif
