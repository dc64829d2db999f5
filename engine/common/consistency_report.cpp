/*
 * Both reporters add to one shared counter before printing, so a count can briefly precede its
 * line.
 */
#include "engine/common/consistency_report.h"

#include <stdio.h>

/* Lines printed so far, by any thread. */
static uint64_t printed_lines = 0;

void report_internal_error(const char* tag)
{
    // Relaxed order suffices: the count stays exact across threads and publishes no other data.
    __atomic_fetch_add(&printed_lines, 1, __ATOMIC_RELAXED);
    printf("*** luengine: internal error %s\n", tag);
}

void report_degenerate_case(const char* tag)
{
    __atomic_fetch_add(&printed_lines, 1, __ATOMIC_RELAXED);
    printf("%s: collinear/degenerate case\n", tag);
}

uint64_t consistency_lines_printed(void)
{
    return __atomic_load_n(&printed_lines, __ATOMIC_RELAXED);
}
