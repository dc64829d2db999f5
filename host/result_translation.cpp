#include "host/result_translation.h"

#include <string>

#include "host/logger.h"
#include "vellamore3d/engine.h"
#include "vellamore3d/vellamore3d.h"

namespace {

// One row of the translation: an engine code, the host result code it
// answers, and the public header's constant for that result, which must hold
// the same value. The two rows that are states rather than failures (success
// and out of range) are not logged.
struct TranslationRow {
    int32_t engine_code;
    int32_t host_code;
    int32_t header_code;
    bool logged;
};

// The header's constant of a failure row is formed from the engine code's
// name, so a row cannot pair a code with another code's constant.
#define FAILURE_ROW(name, host)              \
    {                                        \
        name, host, VM3D_RESULT_##name, true \
    }

constexpr TranslationRow kTranslation[] = {
    {ENGINE_SUCCESS, 100, VM3D_RESULT_SUCCESS, false},
    FAILURE_ROW(INTERNAL_FAILURE, 601),
    FAILURE_ROW(INVALID_PARAMETER, 603),
    FAILURE_ROW(MALLOC_FAILURE, 604),
    FAILURE_ROW(EXEC_PLAN_FAILURE, 605),
    FAILURE_ROW(HRTF_OPEN_FAILURE, 606),
    FAILURE_ROW(HRTF_READ_FAILURE, 607),
    FAILURE_ROW(HRTF_HECT_EXCESS, 608),
    FAILURE_ROW(INIT_REQUIRED, 609),
    FAILURE_ROW(ILLEGAL_UPDATE, 610),
    // Deliberately 50, outside the run of the others: hosts poll it as the
    // out-of-range state of a source. It must stay.
    {SOURCE_OUT_OF_RANGE, 50, VM3D_RESULT_OUT_OF_RANGE, false},
    FAILURE_ROW(UNUSED_ERRORCODE_A, 612),
    FAILURE_ROW(INVALID_POLYGON, 613),
    FAILURE_ROW(HRTF_IFAILURE, 619),
    FAILURE_ROW(HRTF_DATA_DAMAGE, 620),
    FAILURE_ROW(HRTF_FREQ_MISMATCH, 621),
    FAILURE_ROW(HRTF_FORMAT_UNSUPP, 622),
    FAILURE_ROW(HRTF_DATA_NONINIT, 623),
    FAILURE_ROW(HRTF_HASH_NONINIT, 624),
    FAILURE_ROW(WORK_AREA_NONINIT, 625),
    FAILURE_ROW(NOT_A_NUMBER, 626),
    FAILURE_ROW(NULL_ARGUMENT, 627),
    FAILURE_ROW(HRTF_FCNT_EXCESS, 628),
    FAILURE_ROW(INVALID_OCCLUDER, 629),
    FAILURE_ROW(DEGENERATE_OCCLUDER, 630),
    FAILURE_ROW(NONPLANAR_OCCLUDER, 631),
    FAILURE_ROW(INVALID_BLOCK_SIZE, 632),
    FAILURE_ROW(UNUSED_ERRORCODE_B, 633),
    FAILURE_ROW(UNUSED_ERRORCODE_C, 634),
    FAILURE_ROW(UNSUITABLE_HASH, 635),
    FAILURE_ROW(UNUSED_ERRORCODE_D, 636),
};

#undef FAILURE_ROW

// Any engine value without a row.
constexpr int32_t kUndefinedHostCode = 900;
constexpr const char kUndefinedName[] = "UNDEFINED_ERROR";

constexpr bool HeaderMatchesEveryRow()
{
    for (const TranslationRow& row : kTranslation)
        if (row.header_code != row.host_code)
            return false;
    return true;
}

// Every code answers one meaning: no engine code twice, no host code twice,
// and none equal to a host code that is not a translation.
constexpr bool CodesAreDistinct()
{
    constexpr int32_t kOtherHostCodes[] = {VM3D_RESULT_TAG_EXISTS, VM3D_RESULT_ENGINE_RUNNING,
                                           VM3D_RESULT_ENGINE_NOT_RUNNING, kUndefinedHostCode,
                                           VM3D_RESULT_NO_OBJECT};
    for (const TranslationRow& a : kTranslation) {
        for (const TranslationRow& b : kTranslation)
            if (&a != &b && (a.engine_code == b.engine_code || a.host_code == b.host_code))
                return false;
        for (int32_t other : kOtherHostCodes)
            if (a.host_code == other)
                return false;
    }
    return true;
}

static_assert(HeaderMatchesEveryRow(),
              "every VM3D_RESULT_* constant of the public header equals its translation row");
static_assert(kUndefinedHostCode == VM3D_RESULT_UNDEFINED_ERROR,
              "the public header's undefined-error constant equals the translation's");
static_assert(CodesAreDistinct(), "engine and host codes each appear once");

}  // namespace

int32_t TranslateEngineCode(int32_t code, Logger* logger)
{
    for (const TranslationRow& row : kTranslation) {
        if (row.engine_code != code)
            continue;
        // The line's text is built only when it will be written: a block that
        // answers a stored failure allocates nothing with logging off.
        if (row.logged && logger && logger->Enabled()) {
            const engine_error_entry* entry = engine_error_lookup(code);
            logger->Log("Controller GetError result: " + std::to_string(code) + " - " +
                        (entry ? entry->name : kUndefinedName));
        }
        return row.host_code;
    }
    if (logger && logger->Enabled())
        logger->Log("Controller GetError result: " + std::to_string(code) + " - " + kUndefinedName);
    return kUndefinedHostCode;
}
