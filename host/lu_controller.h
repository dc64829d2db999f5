#ifndef VM3D_HOST_LU_CONTROLLER_H
#define VM3D_HOST_LU_CONTROLLER_H

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/source_use.h"

class Logger;
class luListener;

// The root of the host layer: the set-up values, the personalization, the
// listener and the sources by ID tag (ordered byte-wise).
//
// Threads: set-up and the start run while no other call runs; the source
// calls may come from several control threads and the generic audio thread
// at once, and shutdown waits for those still in progress. The table of ID tags, the listeners' source counts
// and the replaced listeners are guarded by `_source_table_lock`, which is
// held only for a look-up or for linking or unlinking a node made outside it:
// never across a preparation, a file, an allocation or a log line. A source
// leaves the table before it is destroyed, and its destruction waits for the
// calls that still use it (SourceUse).
class luController {
public:
    luController(const char* hrtf_folder, uint32_t engine_type, uint32_t block_length,
                 uint32_t sample_rate, double unit_scale, Logger* logger);
    ~luController();
    luController(const luController&) = delete;
    luController& operator=(const luController&) = delete;

    void SetPersonalization(const char* hrtf_file_name, double head_radius, double torso_radius,
                            double neck_gap);
    void SetPersonalization_WwiseAndroid(const uint8_t* image, uint32_t image_size,
                                         double head_radius, double torso_radius, double neck_gap);
    // A listener created while one exists replaces it as the current one. The
    // earlier one is freed at once when no source was created on it, else
    // when its last source is destroyed: its fast sources go on rendering its
    // data set until then.
    void CreateListener();
    // Stops every source's blocks and waits for their resets in progress
    // (both read the data set), then destroys the listeners.
    void DestroyListener();
    void StartListener(void* pool);
    uint32_t QueryListenerAvailMem();
    // Prepares the source outside the table's lock, then enters it under
    // `tag`; a source the tag named before is destroyed.
    int32_t CreateSource(const std::string& tag, double room_x, double room_y, double room_z,
                         double wall1, double wall2, double wall3, double wall4, double wall5,
                         double wall6, double min_distance, double max_distance,
                         double response_seconds, int32_t support_order, luListener* listener,
                         uint32_t engine_type, uint8_t fast, uint8_t overlap);
    // The source under `tag`, held out of destruction while the use lasts;
    // empty (and the miss logged) when the tag names none.
    SourceUse UseSource(std::string_view tag);
    // The source under `tag` or null (the miss logged), for callers that
    // know no other thread destroys it meanwhile.
    luSource* GetSource(std::string_view tag);
    bool HasSource(std::string_view tag);
    void DestroySource(std::string_view tag);
    void DestroySources();
    // which 0: the listener's code, 1: the source's under `tag`, else 0,
    // translated into a host result code. A missing listener or source
    // answers VM3D_RESULT_NO_OBJECT.
    int32_t GetError(uint32_t which, std::string_view tag);

    double _head_radius;
    double _neck_gap;
    double _torso_radius;
    double _unit_scale;
    uint32_t _block_length;
    uint32_t _sample_rate;
    Logger* _logger;
    std::string _hrtf_folder;
    std::string _hrtf_file_name;
    std::map<std::string, luSource*, std::less<>> SourceMap;
    uint32_t _engine_type;
    luListener* _listener;
    const uint8_t* _hrtf_image;
    uint32_t _hrtf_image_size;

private:
    void Log(std::string_view message);
    void LogMissingSource(std::string_view tag);
    // Waits until no call uses the source (it has left the table), destroys
    // it, and frees its listener when that was replaced and this was its
    // last source.
    void RetireSource(luSource* source);

    std::mutex _source_table_lock;
    std::vector<luListener*> _replaced_listeners;
};

#endif
