#ifndef VM3D_ENGINE_COMMON_CONSISTENCY_REPORT_H
#define VM3D_ENGINE_COMMON_CONSISTENCY_REPORT_H

/* The lines the engine prints on standard output when an internal
 * consistency check fails; hosts and tests match them exactly. */

/* "*** luengine: internal error <tag>" */
void report_internal_error(const char* tag);

/* "<tag>: collinear/degenerate case", for a line that runs parallel to the
 * plane it is intersected with. */
void report_degenerate_case(const char* tag);

#endif
