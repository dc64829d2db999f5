/* A host built only from what `cmake --install` put in place: the header and the library,
 * found through pkg-config. Compiled as C, so the header's C linkage is checked too. */
#include <stdio.h>

#include <vellamore3d/vellamore3d.h>

/* Every result code and engine type of the header as a case label: a C compiler refuses two
 * labels of one value, so the header's codes are distinct. */
static int is_result_code(int result)
{
    switch (result) {
    case VM3D_RESULT_SUCCESS:
    case VM3D_RESULT_TAG_EXISTS:
    case VM3D_RESULT_OUT_OF_RANGE:
    case VM3D_RESULT_ENGINE_RUNNING:
    case VM3D_RESULT_ENGINE_NOT_RUNNING:
    case VM3D_RESULT_INTERNAL_FAILURE:
    case VM3D_RESULT_INVALID_PARAMETER:
    case VM3D_RESULT_MALLOC_FAILURE:
    case VM3D_RESULT_EXEC_PLAN_FAILURE:
    case VM3D_RESULT_HRTF_OPEN_FAILURE:
    case VM3D_RESULT_HRTF_READ_FAILURE:
    case VM3D_RESULT_HRTF_HECT_EXCESS:
    case VM3D_RESULT_INIT_REQUIRED:
    case VM3D_RESULT_ILLEGAL_UPDATE:
    case VM3D_RESULT_UNUSED_ERRORCODE_A:
    case VM3D_RESULT_INVALID_POLYGON:
    case VM3D_RESULT_HRTF_IFAILURE:
    case VM3D_RESULT_HRTF_DATA_DAMAGE:
    case VM3D_RESULT_HRTF_FREQ_MISMATCH:
    case VM3D_RESULT_HRTF_FORMAT_UNSUPP:
    case VM3D_RESULT_HRTF_DATA_NONINIT:
    case VM3D_RESULT_HRTF_HASH_NONINIT:
    case VM3D_RESULT_WORK_AREA_NONINIT:
    case VM3D_RESULT_NOT_A_NUMBER:
    case VM3D_RESULT_NULL_ARGUMENT:
    case VM3D_RESULT_HRTF_FCNT_EXCESS:
    case VM3D_RESULT_INVALID_OCCLUDER:
    case VM3D_RESULT_DEGENERATE_OCCLUDER:
    case VM3D_RESULT_NONPLANAR_OCCLUDER:
    case VM3D_RESULT_INVALID_BLOCK_SIZE:
    case VM3D_RESULT_UNUSED_ERRORCODE_B:
    case VM3D_RESULT_UNUSED_ERRORCODE_C:
    case VM3D_RESULT_UNSUITABLE_HASH:
    case VM3D_RESULT_UNUSED_ERRORCODE_D:
    case VM3D_RESULT_UNDEFINED_ERROR:
    case VM3D_RESULT_NO_OBJECT:
        return 1;
    default:
        return 0;
    }
}

static int is_named_engine_type(unsigned type)
{
    switch (type) {
    case VM3D_ENGINE_RESAMPLING:
    case VM3D_ENGINE_ANGLES:
    case VM3D_ENGINE_UNITY:
    case VM3D_ENGINE_GENERIC:
    case VM3D_ENGINE_MEMORY:
        return 1;
    default:
        return 0;
    }
}

int main(void)
{
    int failures = 0;
    int result;
    if (_vm3dGetVersionMajor() != 4 || _vm3dGetVersionMinor() != 3 ||
        _vm3dGetBuildDate() != 20160204) {
        fprintf(stderr, "install_probe: version %d.%d (%d), want 4.3 (20160204)\n",
                (int)_vm3dGetVersionMajor(), (int)_vm3dGetVersionMinor(), (int)_vm3dGetBuildDate());
        ++failures;
    }
    /* Before any set-up the engine is not running and there is nothing to start or shut
     * down. */
    if (_vm3dIs3DSoundEngineRunning() != VM3D_RESULT_ENGINE_NOT_RUNNING) {
        fprintf(stderr, "install_probe: the engine claims to run before set-up\n");
        ++failures;
    }
    result = _vm3dStart3DSoundEngine();
    if (result != VM3D_RESULT_NO_OBJECT || !is_result_code(result)) {
        fprintf(stderr, "install_probe: a start before set-up answered %d\n", result);
        ++failures;
    }
    if (!is_named_engine_type(VM3D_ENGINE_GENERIC)) {
        fprintf(stderr, "install_probe: the engine type names are not as declared\n");
        ++failures;
    }
    _vm3dShutdown3DSoundEngine();
    return failures == 0 ? 0 : 1;
}
