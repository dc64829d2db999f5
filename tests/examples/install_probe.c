/* A host built only from what `cmake --install` put in place: the header and the library,
 * found through pkg-config, and an HRTF data file. Compiled as C, so the header's C linkage
 * is checked too.
 *   install_probe DATA_FILE RATE...
 * renders at each RATE from the file's set at exactly that rate, and loads the file
 * resampled to a rate it holds no set at. */
#include <stdio.h>
#include <stdlib.h>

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

/* A rate that no data file of the install holds a set at. */
#define UNHELD_RATE 24000u
#define BLOCK 256

/* Engine type 4 loads the data set at the start and takes only a set at exactly the output
 * rate. A fast source to the listener's right renders a few blocks of noise given in the
 * left channel; the last one must come out binaural, louder on the right. */
static int render_at(const char* file, unsigned rate)
{
    static float buffer[2 * BLOCK];
    double left = 0.0, right = 0.0;
    unsigned state = 12345u;
    int ok = 1;
    int block, i;
    int result;
    _vm3dInit3DSoundEngine("", VM3D_ENGINE_GENERIC, "", BLOCK, rate, 0, "", 1.0);
    _vm3dSetPersonalization(file, 0.0875, 0.0, 0.0);
    result = _vm3dStart3DSoundEngine();
    if (result != VM3D_RESULT_SUCCESS) {
        fprintf(stderr, "install_probe: %s at %u Hz: the start answered %d\n", file, rate, result);
        _vm3dShutdown3DSoundEngine();
        return 0;
    }
    result = _vm3dSetSoundSource("probe", 10.0, 3.0, 10.0, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.0, 0.25,
                                 20.0, 0.1, 3, 1, 0);
    for (block = 0; block < 4 && result == VM3D_RESULT_SUCCESS; ++block) {
        /* source 1.5 units to the right, the listener at the origin facing ahead */
        _vm3dUpdateSourcePosition("probe", 0.0, 0.0, 0.0, 1.5, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0,
                                  0.0, 0.0);
        for (i = 0; i < BLOCK; ++i) {
            state = state * 1103515245u + 12345u;
            buffer[2 * i] = (float)((state >> 16) & 0x7fff) / 32768.0f - 0.5f;
            buffer[2 * i + 1] = 0.0f;
        }
        result = _vm3dConvertSoundTo3D("probe", buffer, 2 * BLOCK);
    }
    if (result != VM3D_RESULT_SUCCESS) {
        fprintf(stderr, "install_probe: %s at %u Hz: a fast source answered %d\n", file, rate,
                result);
        ok = 0;
    } else {
        for (i = 0; i < BLOCK; ++i) {
            left += (double)buffer[2 * i] * buffer[2 * i];
            right += (double)buffer[2 * i + 1] * buffer[2 * i + 1];
        }
        if (!(right > left && left > 0.0)) {
            fprintf(stderr,
                    "install_probe: %s at %u Hz: a source on the right gave energies %g (left) "
                    "and %g (right)\n",
                    file, rate, left, right);
            ok = 0;
        }
    }
    _vm3dDestroySource("probe");
    _vm3dShutdown3DSoundEngine();
    return ok;
}

/* The same file at a rate it holds no set at: engine type 4 refuses it at the start, engine
 * type 0 resamples the nearest set when its listener loads. */
static int resample_unheld(const char* file)
{
    int ok = 1;
    int result;
    _vm3dSetup(0.0875, 0.0, 0.0, 1.0, VM3D_ENGINE_GENERIC, BLOCK, 0, UNHELD_RATE, "", file, "", "");
    result = _vm3dStart3DSoundEngine();
    _vm3dShutdown3DSoundEngine();
    if (result != VM3D_RESULT_HRTF_FREQ_MISMATCH) {
        fprintf(stderr, "install_probe: %s at %u Hz, exact rate: the start answered %d\n", file,
                UNHELD_RATE, result);
        ok = 0;
    }
    _vm3dSetup(0.0875, 0.0, 0.0, 1.0, VM3D_ENGINE_RESAMPLING, BLOCK, 0, UNHELD_RATE, "", file, "",
               "");
    result = _vm3dStart3DSoundEngine();
    if (result == VM3D_RESULT_SUCCESS)
        result = _vm3dStartListener(NULL);
    _vm3dShutdown3DSoundEngine();
    if (result != VM3D_RESULT_SUCCESS) {
        fprintf(stderr, "install_probe: %s at %u Hz, resampled: the listener answered %d\n", file,
                UNHELD_RATE, result);
        ok = 0;
    }
    return ok;
}

int main(int argc, char** argv)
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

    if (argc < 3) {
        fprintf(stderr, "usage: install_probe DATA_FILE RATE...\n");
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        if (!render_at(argv[1], (unsigned)strtoul(argv[i], NULL, 10)))
            ++failures;
    }
    if (!resample_unheld(argv[1]))
        ++failures;
    return failures == 0 ? 0 : 1;
}
