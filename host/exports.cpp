// The flat exported interface: thin shells over the process-wide logger and
// controller. Null texts count as empty; a null buffer or image as missing.

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "host/logger.h"
#include "host/lu_controller.h"
#include "host/lu_listener.h"
#include "host/lu_source.h"
#include "vellamore3d/engine.h"
#include "vellamore3d/vellamore3d.h"

namespace {

// Null until a set-up call makes one and again after a shutdown. Every controller is handed this
// pointer when it is built, so a logger has to outlive the controllers made with it.
Logger* g_logger = nullptr;
// The one controller that tag lookups go to. Sources of a replaced controller can no longer be
// reached through these calls, only destroyed by the shutdown.
luController* g_controller = nullptr;
// Read by _vm3dIs3DSoundEngineRunning on any thread, also during a shutdown.
std::atomic<uint8_t> g_engine_running{0};
// These three are filled together by one engine query, and each version getter refreshes all of
// them before it returns its own.
int32_t g_version_major = 0;
int32_t g_version_minor = 0;
int32_t g_build_date = 0;

// A set-up that installs a new logger and controller over existing ones keeps
// the old ones here: their listener and sources still use them, and the next
// shutdown destroys them after the current ones.
std::vector<luController*> g_replaced_controllers;
std::vector<Logger*> g_replaced_loggers;

// A tag as the table compares it, without a copy: a block of the generic path
// looks its source up without allocating.
std::string_view view_of(const char* text)
{
    // Building a string_view from a null pointer is undefined, hence the test. The view borrows
    // the caller's text, so it must not be kept beyond the call.
    return text ? std::string_view(text) : std::string_view();
}

std::string text_of(const char* text)
{
    return std::string(view_of(text));
}

// Without a logger the message is dropped, but a message put together with + has been built, and
// has allocated, by then. Frequent calls should test Enabled() first.
void log_line(std::string_view message)
{
    if (g_logger)
        g_logger->Log(message);
}

// The source under `tag`, held out of destruction until the call returns.
SourceUse use_source(const char* tag)
{
    // An empty SourceUse tests false, so callers cover "no controller" and "no such tag" with a
    // single check.
    return g_controller ? g_controller->UseSource(view_of(tag)) : SourceUse();
}

// The same order the shutdown uses for the current controller: listener, then sources, then the
// controller itself.
void destroy_controller(luController* controller)
{
    controller->DestroyListener();
    controller->DestroySources();
    delete controller;
}

void query_version()
{
    _luengine_get_version(&g_version_major, &g_version_minor, &g_build_date);
}

}  // namespace

extern "C" {

// Keeps a logger and controller that already exist: a second call then only applies the
// personalization, and its folder, engine type, block length, sample rate, unit scale and log
// settings have no effect. _vm3dInit3DSoundEngine is the call that replaces them.
void _vm3dSetup(double head_radius, double neck_gap, double torso_radius, double unit_scale,
                uint32_t engine_type, uint32_t block_length, uint32_t log_switch,
                uint32_t sample_rate, const char* hrtf_folder, const char* hrtf_file_name,
                const char* reserved, const char* log_path)
{
    (void)reserved;
    // The logger comes first because the controller's constructor takes the pointer.
    if (!g_logger)
        g_logger = new Logger(log_path, log_switch);
    log_line("\n\n***** Starting VM3D Audio ****");
    log_line("");
    log_line("_vm3dSetup - Started");
    log_line("_vm3dSetup - Creating controller");
    if (!g_controller)
        g_controller = new luController(hrtf_folder, engine_type, block_length, sample_rate,
                                        unit_scale, g_logger);
    log_line("_vm3dSetup - Controller created");
    log_line("_vm3dSetup - Setting personalization");
    // The order changes here: this function receives neck gap before torso radius,
    // SetPersonalization takes torso before neck. All are doubles, so a swap would compile
    // silently.
    g_controller->SetPersonalization(hrtf_file_name, head_radius, torso_radius, neck_gap);
    log_line("_vm3dSetup - Setting personalization completed.");
    log_line("_vm3dSetup - Completed");
}

// Installs a fresh logger and controller on every call and sets no personalization; that is left
// to a separate call.
void _vm3dInit3DSoundEngine(const char* hrtf_folder, uint32_t engine_type, const char* reserved,
                            uint32_t block_length, uint32_t sample_rate, uint32_t log_switch,
                            const char* log_path, double unit_scale)
{
    (void)reserved;
    if (g_logger)
        g_replaced_loggers.push_back(g_logger);
    // The previous logger is set aside, not deleted, because the controller being replaced was
    // built with its address.
    g_logger = new Logger(log_path, log_switch);
    log_line("_vm3dInit3DSoundEngine - Creating controller");
    if (g_controller)
        g_replaced_controllers.push_back(g_controller);
    g_controller =
        new luController(hrtf_folder, engine_type, block_length, sample_rate, unit_scale, g_logger);
    log_line("_vm3dInit3DSoundEngine - Controller created");
}

void _vm3dSetPersonalization(const char* hrtf_file_name, double head_radius, double torso_radius,
                             double neck_gap)
{
    if (g_controller)
        g_controller->SetPersonalization(hrtf_file_name, head_radius, torso_radius, neck_gap);
}

void _vm3dSetPersonalization_WwiseAndroid(const void* image, uint32_t image_size,
                                          double head_radius, double torso_radius, double neck_gap)
{
    if (g_controller)
        g_controller->SetPersonalization_WwiseAndroid(
            static_cast<const uint8_t*>(image), image_size, head_radius, torso_radius, neck_gap);
}

int _vm3dStart3DSoundEngine(void)
{
    if (!g_controller)
        return VM3D_RESULT_NO_OBJECT;
    log_line("luVellamore3D_DLL: _vm3dStart3DSoundEngine");
    g_controller->CreateListener();
    g_engine_running = 1;
    // Listener calls ask for the error with 0 and an empty tag; source calls ask with 1 and the
    // source's tag.
    return g_controller->GetError(0, std::string());
}

// The listener exists only after _vm3dStart3DSoundEngine. Before that the answer is 0, and
// _vm3dStartListener reports a missing object.
uint32_t _vm3dQueryListenerAvailMem(void)
{
    if (!g_controller || !g_controller->_listener)
        return 0;
    return g_controller->QueryListenerAvailMem();
}

int _vm3dStartListener(void* pool)
{
    if (!g_controller || !g_controller->_listener)
        return VM3D_RESULT_NO_OBJECT;
    g_controller->StartListener(pool);
    return g_controller->GetError(0, std::string());
}

int _vm3dIs3DSoundEngineRunning(void)
{
    return g_engine_running ? VM3D_RESULT_ENGINE_RUNNING : VM3D_RESULT_ENGINE_NOT_RUNNING;
}

int _vm3dSetSoundSource(const char* tag, double room_x, double room_y, double room_z, double wall1,
                        double wall2, double wall3, double wall4, double wall5, double wall6,
                        double ignored, double min_distance, double max_distance,
                        double response_seconds, int32_t support_order, uint8_t fast,
                        uint8_t overlap)
{
    (void)ignored;
    // CreateSource is given the listener below, so a source cannot be made before there is one.
    if (!g_controller || !g_controller->_listener)
        return VM3D_RESULT_NO_OBJECT;
    const std::string id = text_of(tag);
    log_line("_vm3dSetSource: " + id + " searching");
    // A tag already in use is refused here and the existing source stays as it is; changing its
    // room or walls is the job of _vm3dResetSoundSource.
    if (g_controller->HasSource(id)) {
        log_line("_vm3dSetSource: " + id + " Already exists. Please choose another ID tag.");
        return VM3D_RESULT_TAG_EXISTS;
    }
    log_line("luListener:GetPersonalization");
    return g_controller->CreateSource(id, room_x, room_y, room_z, wall1, wall2, wall3, wall4, wall5,
                                      wall6, min_distance, max_distance, response_seconds,
                                      support_order, g_controller->_listener,
                                      g_controller->_engine_type, fast, overlap);
}

uint32_t _vm3dQuerySourceAvailMem(const char* tag)
{
    SourceUse source = use_source(tag);
    if (!source)
        return 0;
    // A size beyond 32 bits cannot be answered: 0, as for any failure.
    const uint64_t size = source->QuerySourceAvailMem();
    // A plain cast would wrap: 5368709120 bytes (5 GiB) would come out as 1073741824, and the
    // caller would provide too small a pool. UINT32_MAX itself still passes.
    return size > UINT32_MAX ? 0 : (uint32_t)size;
}

int _vm3dStartSource(const char* tag, void* pool)
{
    if (!g_controller)
        return VM3D_RESULT_SUCCESS;
    const std::string_view id = view_of(tag);
    // The hold lasts only for this if statement, so it has been released when GetError looks at
    // the tag. An unknown tag starts nothing and goes straight to GetError.
    if (SourceUse source = g_controller->UseSource(id))
        source->StartSource(pool);
    return g_controller->GetError(1, id);
}

int _vm3dConvertSoundTo3D(const char* tag, float* buffer, uint32_t count)
{
    if (!g_controller)
        return VM3D_RESULT_SUCCESS;
    // Stays a view rather than a string, so that converting a block does not allocate for its tag.
    const std::string_view id = view_of(tag);
    {
        // The inner braces end the hold before the final GetError. An unknown tag is reported
        // ahead of a null buffer.
        SourceUse source = g_controller->UseSource(id);
        if (!source)
            return g_controller->GetError(1, id);
        if (!buffer)
            return VM3D_RESULT_NO_OBJECT;
        // A count past INT32_MAX is no block of any source: passed on as -1, refused.
        source->ProcessSoundBuffer(buffer, count > (uint32_t)INT32_MAX ? -1 : (int32_t)count);
    }
    return g_controller->GetError(1, id);
}

void _vm3dUpdateSourcePosition(const char* tag, double e1, double e2, double e3, double s1,
                               double s2, double s3, double l1, double l2, double l3, double q1,
                               double q2, double q3, double q4)
{
    SourceUse source = use_source(tag);
    if (!source)
        return;
    // No null check is needed: a non-empty source can only have come from g_controller.
    const int32_t type = (int32_t)g_controller->_engine_type;
    // This exact tag selects the other pose variant; both take the same arguments in the same
    // order.
    if (view_of(tag) == "butterfly3")
        source->UpdateSourcePosition_BUTTERFLY(e1, e2, e3, s1, s2, s3, l1, l2, l3, q1, q2, q3, q4,
                                               type);
    else
        source->UpdateSourcePosition(e1, e2, e3, s1, s2, s3, l1, l2, l3, q1, q2, q3, q4, type);
}

// The q values come before the e values here, the reverse of _vm3dUpdateSourcePosition. All seven
// are doubles, so the compiler will not notice a mix-up.
void _vm3dUpdateListenerOrientation(const char* tag, double q1, double q2, double q3, double q4,
                                    double e1, double e2, double e3)
{
    if (SourceUse source = use_source(tag))
        source->SetListenerOrientation(q1, q2, q3, q4, e1, e2, e3);
}

void _vm3dSetVolume(const char* tag, float volume)
{
    if (SourceUse source = use_source(tag))
        source->SetVolume(volume);
}

void _vm3dSetOccluder(const char* tag, const float* vertices, int32_t vertex_count)
{
    if (SourceUse source = use_source(tag))
        source->SetOccluder(vertices, vertex_count);
}

int _vm3dResetSoundSource(const char* tag, double e1, double e2, double e3, double s1, double s2,
                          double s3, double l1, double l2, double l3, double room_x, double room_y,
                          double room_z, double wall1, double wall2, double wall3, double wall4,
                          double wall5, double wall6, double response_seconds,
                          uint32_t support_order)
{
    if (SourceUse source = use_source(tag))
        source->ResetSoundSource(e1, e2, e3, s1, s2, s3, l1, l2, l3, room_x, room_y, room_z, wall1,
                                 wall2, wall3, wall4, wall5, wall6, response_seconds,
                                 support_order);
    // Returned for an unknown tag too, so the result does not tell whether a source was reset.
    return VM3D_RESULT_SUCCESS;
}

// Only the out-of-range code is passed on; any other error of the source comes back as success.
int _vm3dIsSourceInRange(const char* tag)
{
    if (!g_controller)
        return VM3D_RESULT_SUCCESS;
    const std::string_view id = view_of(tag);
    if (g_controller->GetError(1, id) == VM3D_RESULT_OUT_OF_RANGE) {
        // Tested before the message is built, so that polling with logging off does not allocate a
        // string.
        if (g_logger && g_logger->Enabled())
            log_line("_vm3dIsSourceInRange: " + std::string(id) + " is out of range.");
        return VM3D_RESULT_OUT_OF_RANGE;
    }
    return VM3D_RESULT_SUCCESS;
}

void _vm3dDestroySource(const char* tag)
{
    if (g_controller)
        g_controller->DestroySource(view_of(tag));
}

// Unlike the calls that go through use_source, this hands out a bare pointer with no hold. It is
// valid only until the source is destroyed, by tag or by a shutdown.
void* _vm3dGetSoundSourcePtr(const char* tag)
{
    return g_controller ? g_controller->GetSource(view_of(tag)) : nullptr;
}

// Tears down in dependency order: the current controller, the replaced ones, then the loggers they
// were built with. A repeated call finds both pointers null and returns at once.
void _vm3dShutdown3DSoundEngine(void)
{
    if (!g_controller && !g_logger)
        return;
    log_line("_vm3dShutdown3DSoundEngine called.");
    log_line("Destroying the VM3D AudioListener.");
    if (g_controller)
        g_controller->DestroyListener();
    log_line("Destroying the VM3D AudioSources.");
    if (g_controller)
        g_controller->DestroySources();
    // Cleared after the listener and sources are gone, so a thread that asks while they are being
    // destroyed still gets "running".
    g_engine_running = 0;
    delete g_controller;
    g_controller = nullptr;
    for (luController* controller : g_replaced_controllers)
        destroy_controller(controller);
    g_replaced_controllers.clear();
    log_line("Destroyed the VM3D Controller.");
    log_line("***** Vellamore3D_luEngine shutdown completed. ****");
    // Must follow the last log_line and the destruction of the controllers. Setting the pointer to
    // null lets log_line ignore later messages and a new set-up start afresh.
    delete g_logger;
    g_logger = nullptr;
    for (Logger* logger : g_replaced_loggers)
        delete logger;
    g_replaced_loggers.clear();
}

int32_t _vm3dGetVersionMajor(void)
{
    // Needs neither logger nor controller, so the version can be read before any set-up.
    query_version();
    return g_version_major;
}

int32_t _vm3dGetVersionMinor(void)
{
    query_version();
    return g_version_minor;
}

int32_t _vm3dGetBuildDate(void)
{
    query_version();
    return g_build_date;
}

}  // extern "C"
