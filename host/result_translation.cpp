#include "host/result_translation.h"

#include <string>

#include "host/logger.h"
#include "vellamore3d/engine.h"
#include "vellamore3d/vellamore3d.h"

int32_t TranslateEngineCode(int32_t code, Logger* logger)
{
    if (code == ENGINE_SUCCESS)
        return VM3D_RESULT_SUCCESS;
    if (code == SOURCE_OUT_OF_RANGE)
        return VM3D_RESULT_OUT_OF_RANGE;
    const engine_error_entry* entry = engine_error_lookup(code);
    const char* name = entry ? entry->name : "UNDEFINED_ERROR";
    if (logger)
        logger->Log("Controller GetError result: " + std::to_string(code) + " - " + name);
    return entry ? entry->host_code : VM3D_RESULT_UNDEFINED_ERROR;
}
