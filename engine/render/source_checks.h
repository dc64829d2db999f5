#ifndef VM3D_ENGINE_RENDER_SOURCE_CHECKS_H
#define VM3D_ENGINE_RENDER_SOURCE_CHECKS_H

#include "vellamore3d/engine.h"

/* -1 when any real field of the settings is not a number, else 0. */
int32_t params_have_nan(const source_params* params);

/* -1 when a validation rule fails (nothing is clamped then); else 0 after
 * clamping every wall reflection factor into [0, 1] in place. */
int32_t validate_source_params(source_params* params);

/* 0 when `faces` is set or the source lies inside its box room, else -1. */
int32_t source_in_room(const source_params* params);

/* 0 when the settings that sized the work area are unchanged, else -1. */
int32_t work_area_matches(const source_params* params, const work_area* work);

/* Copies the settings' geometry and coordinate mode into the work area. */
void attach_geometry(const source_params* params, work_area* work);

/* walls_flat = 1 when each wall's 48 factors all equal its first, else 0. */
void compute_walls_flat(const source_params* params, work_area* work);

/* Steps of the entry-point checks after the null-pointer test. */
#define CHECK_HRTF_MAGIC 0x01u
#define CHECK_WORK_AREA_MAGIC 0x02u
#define CHECK_NOT_A_NUMBER 0x04u
#define CHECK_VALIDATION 0x08u
#define CHECK_SOURCE_IN_ROOM 0x10u
#define CHECK_UNCHANGED 0x20u

/* Step lists of the entry points. */
#define CHECKS_QUERY_PREPARE \
    (CHECK_HRTF_MAGIC | CHECK_NOT_A_NUMBER | CHECK_VALIDATION | CHECK_SOURCE_IN_ROOM)
#define CHECKS_PREPARED_WITH_HRTF                                                       \
    (CHECK_HRTF_MAGIC | CHECK_WORK_AREA_MAGIC | CHECK_NOT_A_NUMBER | CHECK_VALIDATION | \
     CHECK_SOURCE_IN_ROOM | CHECK_UNCHANGED)
#define CHECKS_PREPARED                                                                     \
    (CHECK_WORK_AREA_MAGIC | CHECK_NOT_A_NUMBER | CHECK_VALIDATION | CHECK_SOURCE_IN_ROOM | \
     CHECK_UNCHANGED)

/* The entry-point checks in their fixed order: every one of the
 * `required_count` pointers in `required` present (else NULL_ARGUMENT), then
 * each step selected in `steps`: hrtf_data magic, work_area magic,
 * not-a-number, validation (with the clamp), source in its box room, settings
 * unchanged. Returns the first failing code, or 0. */
int32_t run_entry_checks(uint32_t steps, const void* const* required, int32_t required_count,
                         source_params* params, const hrtf_data* hrtf, const work_area* work);

#endif
