#ifndef VM3D_ENGINE_COMMON_PHYSICAL_CONSTANTS_H
#define VM3D_ENGINE_COMMON_PHYSICAL_CONSTANTS_H

/* Speed of sound in air, world units (metres) per second: the head model's
 * delays, the image sources' delays and the reach of a response. */
#define SPEED_OF_SOUND 343.0

/* Pi is M_PI from <math.h> throughout the engine. */

#endif
