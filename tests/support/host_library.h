#ifndef VM3D_TESTS_SUPPORT_HOST_LIBRARY_H
#define VM3D_TESTS_SUPPORT_HOST_LIBRARY_H

#include <cstdint>
#include <string>

#include "vellamore3d/vellamore3d.h"

namespace vm3d_test {

// libvellamore3d.so opened with dlopen and its exports bound by name, as a
// host that does not link against it binds them. Every pointer is null when
// the library or that export is missing.
struct HostLibrary {
    explicit HostLibrary(const std::string& path);
    ~HostLibrary();
    HostLibrary(const HostLibrary&) = delete;
    HostLibrary& operator=(const HostLibrary&) = delete;

    bool complete() const;  // the library opened and every export was found
    std::string error;      // what was missing

    void* handle = nullptr;
    decltype(&_vm3dSetup) Setup = nullptr;
    decltype(&_vm3dInit3DSoundEngine) Init3DSoundEngine = nullptr;
    decltype(&_vm3dSetPersonalization) SetPersonalization = nullptr;
    decltype(&_vm3dSetPersonalization_WwiseAndroid) SetPersonalization_WwiseAndroid = nullptr;
    decltype(&_vm3dStart3DSoundEngine) Start3DSoundEngine = nullptr;
    decltype(&_vm3dQueryListenerAvailMem) QueryListenerAvailMem = nullptr;
    decltype(&_vm3dStartListener) StartListener = nullptr;
    decltype(&_vm3dIs3DSoundEngineRunning) Is3DSoundEngineRunning = nullptr;
    decltype(&_vm3dSetSoundSource) SetSoundSource = nullptr;
    decltype(&_vm3dQuerySourceAvailMem) QuerySourceAvailMem = nullptr;
    decltype(&_vm3dStartSource) StartSource = nullptr;
    decltype(&_vm3dConvertSoundTo3D) ConvertSoundTo3D = nullptr;
    decltype(&_vm3dUpdateSourcePosition) UpdateSourcePosition = nullptr;
    decltype(&_vm3dUpdateListenerOrientation) UpdateListenerOrientation = nullptr;
    decltype(&_vm3dSetVolume) SetVolume = nullptr;
    decltype(&_vm3dSetOccluder) SetOccluder = nullptr;
    decltype(&_vm3dResetSoundSource) ResetSoundSource = nullptr;
    decltype(&_vm3dIsSourceInRange) IsSourceInRange = nullptr;
    decltype(&_vm3dDestroySource) DestroySource = nullptr;
    decltype(&_vm3dGetSoundSourcePtr) GetSoundSourcePtr = nullptr;
    decltype(&_vm3dShutdown3DSoundEngine) Shutdown3DSoundEngine = nullptr;
    decltype(&_vm3dGetVersionMajor) GetVersionMajor = nullptr;
    decltype(&_vm3dGetVersionMinor) GetVersionMinor = nullptr;
    decltype(&_vm3dGetBuildDate) GetBuildDate = nullptr;
};

class ScratchFolder;

// The generic engine (type 4) of `lib` set up and started at 48 kHz over a
// data file "set.bin" (HRIRs of 256 samples) that the writer puts in
// `folder`; answers the start's result, or -1 when the file cannot be written.
int start_generic_engine(const HostLibrary& lib, const ScratchFolder& folder, uint32_t block_length,
                         uint32_t log_switch = 0, const std::string& log_path = "");

}  // namespace vm3d_test

#endif
