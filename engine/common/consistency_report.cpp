#include "engine/common/consistency_report.h"

#include <stdio.h>

void report_internal_error(const char* tag)
{
    printf("*** luengine: internal error %s\n", tag);
}

void report_degenerate_case(const char* tag)
{
    printf("%s: collinear/degenerate case\n", tag);
}
