#include "vellamore3d/engine.h"

/* Host code of SOURCE_OUT_OF_RANGE. Deliberately 50, outside the 601 to 636
 * run of the others: hosts report it as their out-of-range result. It must
 * stay. */
#define SOURCE_OUT_OF_RANGE_HOST_CODE 50

const engine_error_entry engine_error_table[] = {
    {INTERNAL_FAILURE, "INTERNAL_FAILURE", 601},
    {INVALID_PARAMETER, "INVALID_PARAMETER", 603},
    {MALLOC_FAILURE, "MALLOC_FAILURE", 604},
    {EXEC_PLAN_FAILURE, "EXEC_PLAN_FAILURE", 605},
    {HRTF_OPEN_FAILURE, "HRTF_OPEN_FAILURE", 606},
    {HRTF_READ_FAILURE, "HRTF_READ_FAILURE", 607},
    {HRTF_HECT_EXCESS, "HRTF_HECT_EXCESS", 608},
    {INIT_REQUIRED, "INIT_REQUIRED", 609},
    {ILLEGAL_UPDATE, "ILLEGAL_UPDATE", 610},
    {SOURCE_OUT_OF_RANGE, "SOURCE_OUT_OF_RANGE", SOURCE_OUT_OF_RANGE_HOST_CODE},
    {UNUSED_ERRORCODE_A, "UNUSED_ERRORCODE_A", 612},
    {INVALID_POLYGON, "INVALID_POLYGON", 613},
    {HRTF_IFAILURE, "HRTF_IFAILURE", 619},
    {HRTF_DATA_DAMAGE, "HRTF_DATA_DAMAGE", 620},
    {HRTF_FREQ_MISMATCH, "HRTF_FREQ_MISMATCH", 621},
    {HRTF_FORMAT_UNSUPP, "HRTF_FORMAT_UNSUPP", 622},
    {HRTF_DATA_NONINIT, "HRTF_DATA_NONINIT", 623},
    {HRTF_HASH_NONINIT, "HRTF_HASH_NONINIT", 624},
    {WORK_AREA_NONINIT, "WORK_AREA_NONINIT", 625},
    {NOT_A_NUMBER, "NOT_A_NUMBER", 626},
    {NULL_ARGUMENT, "NULL_ARGUMENT", 627},
    {HRTF_FCNT_EXCESS, "HRTF_FCNT_EXCESS", 628},
    {INVALID_OCCLUDER, "INVALID_OCCLUDER", 629},
    {DEGENERATE_OCCLUDER, "DEGENERATE_OCCLUDER", 630},
    {NONPLANAR_OCCLUDER, "NONPLANAR_OCCLUDER", 631},
    {INVALID_BLOCK_SIZE, "INVALID_BLOCK_SIZE", 632},
    {UNUSED_ERRORCODE_B, "UNUSED_ERRORCODE_B", 633},
    {UNUSED_ERRORCODE_C, "UNUSED_ERRORCODE_C", 634},
    {UNSUITABLE_HASH, "UNSUITABLE_HASH", 635},
    {UNUSED_ERRORCODE_D, "UNUSED_ERRORCODE_D", 636},
};

const int32_t engine_error_table_size =
    (int32_t)(sizeof(engine_error_table) / sizeof(engine_error_table[0]));

const engine_error_entry* engine_error_lookup(int32_t code)
{
    for (int32_t i = 0; i < engine_error_table_size; ++i)
        if (engine_error_table[i].code == code)
            return &engine_error_table[i];
    return 0;
}
