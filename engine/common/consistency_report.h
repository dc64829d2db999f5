#ifndef VM3D_ENGINE_COMMON_CONSISTENCY_REPORT_H
#define VM3D_ENGINE_COMMON_CONSISTENCY_REPORT_H

#include <stdint.h>

/* The lines the engine prints on standard output when an internal
 * consistency check fails; hosts and tests match them exactly. */

/* "*** luengine: internal error <tag>" */
void report_internal_error(const char* tag);

/* "<tag>: collinear/degenerate case", for a line that runs parallel to the
 * plane it is intersected with. */
void report_degenerate_case(const char* tag);

/* How many of these lines the process has printed so far: a computation that
 * printed none between two readings reported nothing. */
uint64_t consistency_lines_printed(void);

#endif
