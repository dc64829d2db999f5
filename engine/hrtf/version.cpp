#include <string.h>

#include "vellamore3d/engine.h"

#define ENGINE_VERSION_MAJOR 4
#define ENGINE_VERSION_MINOR 3
#define ENGINE_VERSION_BUILD 20160204

int32_t _luengine_get_version(int32_t* major, int32_t* minor, int32_t* build)
{
    if (!major || !minor || !build)
        return NULL_ARGUMENT;
    *major = ENGINE_VERSION_MAJOR;
    *minor = ENGINE_VERSION_MINOR;
    *build = ENGINE_VERSION_BUILD;
    return ENGINE_SUCCESS;
}

/* "build date Mmm dd yyyy hh:mm:ss": 31 characters and the zero, from the
 * compiler's date and time of this file's build. */
int32_t get_build_date_text(char* text)
{
    if (!text)
        return NULL_ARGUMENT;
    static const char build_date[] = "build date " __DATE__ " " __TIME__;
    memcpy(text, build_date, sizeof(build_date));
    return ENGINE_SUCCESS;
}
