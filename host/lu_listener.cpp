/*
 * Loads one HRTF data set, from a file or from a caller's memory, and owns it until destruction.
 * Both constructors run Begin, obtain a private copy of the raw image and call LoadAtCreation,
 * which prepares the data set for engine types that want it then. For the others the image waits:
 * QueryListenerAvailMem tells how large a pool is needed, and StartListener prepares into that
 * pool. A preparation uses the image up whatever its outcome. Constructors report failure through
 * `_last_error`, so a listener can exist without data.
 */
#include "host/lu_listener.h"

#include <cstdlib>
#include <cstring>

#include "host/caller_block.h"
#include "host/engine_types.h"
#include "host/logger.h"
#include "platform/whole_file.h"

void luListener::Begin(const char* folder, double head_radius, double torso_radius, double neck_gap,
                       Logger* logger, uint32_t sample_rate)
{
    // Zeroed before anything can fail: a constructor may return early, and the destructor still
    // asks hrtf_data_ready about this structure.
    std::memset(&_hrtf, 0, sizeof(_hrtf));
    _last_error = 0;
    _source_count = 0;
    _logger = logger;
    _hrtf_folder = folder ? folder : "";
    _sample_rate = sample_rate;
    _do_resample = 0;
    _hrtf_image = nullptr;
    _file_size = 0;
    if (_logger)
        _logger->Log("luListener: ctor");
    _hrtf.shadow_alpha_min = 0.1;
    _hrtf.shadow_theta_min = 2.617993877991494;  // 150 degrees
    _hrtf.torso_reflection_weight = 0.3;
    _hrtf.head_radius = head_radius;
    _hrtf.torso_radius = torso_radius;
    _hrtf.neck_gap = neck_gap;
}

// Folder and file name are joined without a separator, so the folder has to end with one: "hrtf/"
// and "a.bin" give "hrtf/a.bin", while "hrtf" would give "hrtfa.bin".
luListener::luListener(const char* folder, const char* file_name, double head_radius,
                       double torso_radius, double neck_gap, Logger* logger, uint32_t sample_rate,
                       uint32_t engine_type)
{
    Begin(folder, head_radius, torso_radius, neck_gap, logger, sample_rate);
    // Joined as they stand and held whole: a cut path would name another file.
    const std::string path = _hrtf_folder + (file_name ? file_name : "");
    if (_logger)
        _logger->Log("luListener hrtf path: " + path);
    // Tried separately so that a file that will not open gets its own code, HRTF_OPEN_FAILURE.
    // Failures of the read that follows end as HRTF_IFAILURE.
    if (!platform_file_opens(path.c_str())) {
        _last_error = HRTF_OPEN_FAILURE;
        return;
    }
    _do_resample = EngineTypeResamples(engine_type);
    if (_logger)
        _logger->Log("luListener _do_resample: " + std::to_string(_do_resample));
    _hrtf_image = ReadHrtfFile(path);
    if (!_hrtf_image) {
        if (_logger)
            _logger->Log("luListener: Failed to get hrtf file.");
        _last_error = HRTF_IFAILURE;
        return;
    }
    LoadAtCreation(engine_type);
}

luListener::luListener(const char* folder, const uint8_t* image, uint32_t size, double head_radius,
                       double torso_radius, double neck_gap, Logger* logger, uint32_t sample_rate,
                       uint32_t engine_type)
{
    Begin(folder, head_radius, torso_radius, neck_gap, logger, sample_rate);
    _do_resample = EngineTypeResamples(engine_type);
    if (_logger)
        _logger->Log("luListener _do_resample: " + std::to_string(_do_resample));
    _hrtf_image = TakeHrtfImage(image, size);
    if (!_hrtf_image) {
        if (_logger)
            _logger->Log("luListener: Failed to get hrtf file.");
        // TakeHrtfImage returns null for a null image without setting a code, so this line is what
        // records that case.
        _last_error = HRTF_IFAILURE;
        return;
    }
    // The cast loses nothing, as TakeHrtfImage has refused sizes above INT32_MAX: 2147483648 never
    // gets here.
    _file_size = (int32_t)size;
    LoadAtCreation(engine_type);
}

void luListener::LoadAtCreation(uint32_t engine_type)
{
    if (!EngineTypePreparesAtCreation(engine_type))
        return;
    // No pool is passed here, unlike in StartListener, where the caller supplies the memory.
    const int32_t rc = _luengine_prepare_hrtf(_hrtf_image, _file_size, (int32_t)_sample_rate,
                                              (int32_t)_do_resample, &_hrtf, nullptr);
    ReleaseImage();
    if (rc != ENGINE_SUCCESS) {
        if (_logger)
            _logger->Log("luListener prep hrtf failure: " + std::to_string(rc));
        _last_error = rc;
    }
}

luListener::~luListener()
{
    if (_logger)
        _logger->Log("luListener: dtor");
    // False when no preparation has succeeded, for example after a failed read, and there is then
    // no data set to clean up.
    if (hrtf_data_ready(&_hrtf))
        _luengine_cleanup_hrtf(&_hrtf);
    ReleaseImage();
    if (_logger)
        _logger->Log("luListener: dtor completed");
}

uint8_t* luListener::ReadHrtfFile(const std::string& path)
{
    uint8_t* data = nullptr;
    int32_t size = 0;
    const platform_file_status status = platform_read_whole_file(path.c_str(), &data, &size);
    // Stored for the engine calls, which take the image and its size together.
    _file_size = size;
    const char* failure = nullptr;
    switch (status) {
    case PLATFORM_FILE_OK:
        return data;
    case PLATFORM_FILE_OPEN_FAILED:
        failure = "luListener: HRTF open file error";
        break;
    case PLATFORM_FILE_NO_SIZE:
        failure = "luListener: HRTF file seek error";
        break;
    case PLATFORM_FILE_NO_MEMORY:
        failure = "luListener: HRTF allocation error";
        break;
    case PLATFORM_FILE_SHORT_READ:
        failure = "luListener: HRTF file read failure";
        break;
    }
    // The switch has no default, so a status it does not list logs nothing here but still ends as
    // HRTF_IFAILURE with a null result.
    if (_logger && failure)
        _logger->Log(failure);
    _last_error = HRTF_IFAILURE;
    return nullptr;
}

uint8_t* luListener::TakeHrtfImage(const uint8_t* image, uint32_t size)
{
    if (!image)
        return nullptr;
    // The engine reads the size as an int32_t; a larger image is not taken.
    // An empty image gets a block all the same, and the engine refuses it.
    uint8_t* copy = size <= (uint32_t)INT32_MAX
                        ? static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1))
                        : nullptr;
    if (!copy) {
        if (_logger)
            _logger->Log("luListener: HRTF allocation error");
        _last_error = HRTF_IFAILURE;
        return nullptr;
    }
    std::memcpy(copy, image, size);
    return copy;
}

uint32_t luListener::QueryListenerAvailMem()
{
    uint32_t size = 0;
    // Needs the raw image, so it belongs between construction and StartListener, which releases
    // it. The rate and resample flag must be those of the later preparation for the size to fit.
    const int32_t rc = _luengine_query_hrtf_mempool_size(
        _hrtf_image, _file_size, (int32_t)_sample_rate, (int32_t)_do_resample, &size);
    if (rc != ENGINE_SUCCESS) {
        if (_logger)
            _logger->Log("luListener query hrtf mempool size failure: " + std::to_string(rc));
        _last_error = rc;
        return 0;
    }
    _last_error = 0;
    // A size that leaves no room for the alignment cannot be answered.
    if ((uint64_t)size + kCallerBlockSlack > UINT32_MAX)
        return 0;
    // The added slack pays for StartListener moving the start of the pool to an aligned address.
    // The sum is tested in 64 bits above because in 32 bits it could wrap round to a small size.
    return size + (uint32_t)kCallerBlockSlack;
}

void luListener::StartListener(void* pool)
{
    if (_logger)
        _logger->Log("luListener: StartListener");
    // Without an image (already loaded, or never read) the engine's answer is
    // NULL_ARGUMENT, and the data set stays as it is.
    const int32_t rc =
        _hrtf_image ? _luengine_prepare_hrtf(_hrtf_image, _file_size, (int32_t)_sample_rate,
                                             (int32_t)_do_resample, &_hrtf, AlignCallerBlock(pool))
                    : NULL_ARGUMENT;
    ReleaseImage();
    if (rc != ENGINE_SUCCESS) {
        if (_logger)
            _logger->Log("luListener prep hrtf failure: " + std::to_string(rc));
        _last_error = rc;
    }
}

// Can be called repeatedly: the pointer is nulled after the block is freed, so the destructor's
// call does not free an image again that a preparation has already released.
void luListener::ReleaseImage()
{
    platform_free_file_block(_hrtf_image);
    _hrtf_image = nullptr;
}
