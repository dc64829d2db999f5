#ifndef VM3D_HOST_LU_LISTENER_H
#define VM3D_HOST_LU_LISTENER_H

#include <cstdint>
#include <string>

#include "vellamore3d/engine.h"

class Logger;

// The engine-wide HRTF data set: the listener obtains the data file image
// (read whole from a file, or copied from the host's memory) and has the
// engine load it, at creation for engine types 3 and 4, else by
// StartListener. The image is held only until the load attempt.
class luListener {
public:
    // Reads `folder` + `file_name`, joined as they stand (null counts as empty).
    luListener(const char* folder, const char* file_name, double head_radius, double torso_radius,
               double neck_gap, Logger* logger, uint32_t sample_rate, uint32_t engine_type);
    // Copies `size` bytes of `image` (engine type 5); the caller's image is not
    // read after the constructor returns.
    luListener(const char* folder, const uint8_t* image, uint32_t size, double head_radius,
               double torso_radius, double neck_gap, Logger* logger, uint32_t sample_rate,
               uint32_t engine_type);
    ~luListener();
    luListener(const luListener&) = delete;
    luListener& operator=(const luListener&) = delete;

    // A new block holding the whole file, or null (HRTF_IFAILURE stored);
    // writes _file_size. Release the block with platform_free_file_block.
    uint8_t* ReadHrtfFile(const std::string& path);
    // The listener's own copy of the image, or null.
    uint8_t* TakeHrtfImage(const uint8_t* image, uint32_t size);
    // Bytes of a caller block for StartListener, 0 on failure; stores the
    // query's code in _last_error, success included.
    uint32_t QueryListenerAvailMem();
    // Loads the data set, into `pool` when not null; releases the image.
    void StartListener(void* pool);

    hrtf_data _hrtf;  // first: the listener is handed to the engine as the data set
    int32_t _last_error;
    // Sources the controller created on this listener and has not destroyed
    // (changed under the controller's table lock).
    int32_t _source_count;
    Logger* _logger;
    std::string _hrtf_folder;
    uint32_t _do_resample;
    int32_t _file_size;
    uint32_t _sample_rate;
    uint8_t* _hrtf_image;

private:
    // The steps both constructors share: cleared data set, members, the six
    // head-and-torso values.
    void Begin(const char* folder, double head_radius, double torso_radius, double neck_gap,
               Logger* logger, uint32_t sample_rate);
    void LoadAtCreation(uint32_t engine_type);
    void ReleaseImage();
};

#endif
