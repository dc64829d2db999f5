/*
 * Opens the engine's shared library at run time, collects its entry points as typed pointers, and
 * offers a helper that starts an engine through them. The constructor does not stop at a missing
 * export but gathers the names in the error text, so a caller checks complete() before calling
 * through a pointer. The pointers are usable only while the object lives, because its destructor
 * closes the library.
 */
#include "tests/support/host_library.h"

#include <dlfcn.h>

#include "tests/support/host_fixtures.h"

namespace vm3d_test {

// F is deduced from the member, so the cast takes its signature from the public header and only
// the name ties it to the symbol. Two misses read as "_vm3dSetup, _vm3dStartSource".
template <typename F>
static void bind(void* handle, const char* name, F& target, std::string& error)
{
    target = handle ? reinterpret_cast<F>(dlsym(handle, name)) : nullptr;
    if (!target)
        error += std::string(error.empty() ? "" : ", ") + name;
}

HostLibrary::HostLibrary(const std::string& path)
{
    // RTLD_NOW resolves undefined symbols during the open, so an unmet dependency shows up here
    // and not at a later call.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = std::string("dlopen: ") + (why ? why : path);
        // The pointers keep their null initializers.
        return;
    }
    bind(handle, "_vm3dSetup", Setup, error);
    bind(handle, "_vm3dInit3DSoundEngine", Init3DSoundEngine, error);
    bind(handle, "_vm3dSetPersonalization", SetPersonalization, error);
    bind(handle, "_vm3dSetPersonalization_WwiseAndroid", SetPersonalization_WwiseAndroid, error);
    bind(handle, "_vm3dStart3DSoundEngine", Start3DSoundEngine, error);
    bind(handle, "_vm3dQueryListenerAvailMem", QueryListenerAvailMem, error);
    bind(handle, "_vm3dStartListener", StartListener, error);
    bind(handle, "_vm3dIs3DSoundEngineRunning", Is3DSoundEngineRunning, error);
    bind(handle, "_vm3dSetSoundSource", SetSoundSource, error);
    bind(handle, "_vm3dQuerySourceAvailMem", QuerySourceAvailMem, error);
    bind(handle, "_vm3dStartSource", StartSource, error);
    bind(handle, "_vm3dConvertSoundTo3D", ConvertSoundTo3D, error);
    bind(handle, "_vm3dUpdateSourcePosition", UpdateSourcePosition, error);
    bind(handle, "_vm3dUpdateListenerOrientation", UpdateListenerOrientation, error);
    bind(handle, "_vm3dSetVolume", SetVolume, error);
    bind(handle, "_vm3dSetOccluder", SetOccluder, error);
    bind(handle, "_vm3dResetSoundSource", ResetSoundSource, error);
    bind(handle, "_vm3dIsSourceInRange", IsSourceInRange, error);
    bind(handle, "_vm3dDestroySource", DestroySource, error);
    bind(handle, "_vm3dGetSoundSourcePtr", GetSoundSourcePtr, error);
    bind(handle, "_vm3dShutdown3DSoundEngine", Shutdown3DSoundEngine, error);
    bind(handle, "_vm3dGetVersionMajor", GetVersionMajor, error);
    bind(handle, "_vm3dGetVersionMinor", GetVersionMinor, error);
    bind(handle, "_vm3dGetBuildDate", GetBuildDate, error);
}

HostLibrary::~HostLibrary()
{
    if (handle)
        dlclose(handle);
}

bool HostLibrary::complete() const
{
    return handle && error.empty();
}

int start_generic_engine(const HostLibrary& lib, const ScratchFolder& folder, uint32_t block_length,
                         uint32_t log_switch, const std::string& log_path)
{
    // The data file comes first; on -1 no library call has been made.
    if (!write_host_hrtf_file(folder.file("set.bin"), {48000}, 256))
        return -1;
    lib.Setup(0.0875, 0.01, 0.2, 1.0, VM3D_ENGINE_GENERIC, block_length, log_switch, 48000,
              folder.path().c_str(), "set.bin", "", log_path.c_str());
    return lib.Start3DSoundEngine();
}

}  // namespace vm3d_test
