#ifndef VM3D_HOST_RESULT_TRANSLATION_H
#define VM3D_HOST_RESULT_TRANSLATION_H

#include <cstdint>

class Logger;

// The host result code of an engine error code, by the one translation table
// of the host layer (engine code -> the public header's VM3D_RESULT_* value).
// 0 answers success and SOURCE_OUT_OF_RANGE the out-of-range code, neither
// logged; every other code logs "Controller GetError result: <code> - <name>"
// through `logger` (when not null), with the engine's name of the code, or
// UNDEFINED_ERROR and host code 900 for a value outside the table.
int32_t TranslateEngineCode(int32_t code, Logger* logger);

#endif
