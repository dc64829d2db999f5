/* A host built only from what `cmake --install` put in place: the header and the library,
 * found through pkg-config. Compiled as C, so the header's C linkage is checked too. */
#include <stdio.h>

#include <vellamore3d/vellamore3d.h>

int main(void)
{
    int failures = 0;
    if (_vm3dGetVersionMajor() != 4 || _vm3dGetVersionMinor() != 3 ||
        _vm3dGetBuildDate() != 20160204) {
        fprintf(stderr, "install_probe: version %d.%d (%d), want 4.3 (20160204)\n",
                (int)_vm3dGetVersionMajor(), (int)_vm3dGetVersionMinor(),
                (int)_vm3dGetBuildDate());
        ++failures;
    }
    /* Before any set-up the engine is not running and there is nothing to shut down. */
    if (_vm3dIs3DSoundEngineRunning() != VM3D_RESULT_ENGINE_NOT_RUNNING) {
        fprintf(stderr, "install_probe: the engine claims to run before set-up\n");
        ++failures;
    }
    _vm3dShutdown3DSoundEngine();
    return failures == 0 ? 0 : 1;
}
