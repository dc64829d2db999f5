#ifndef VM3D_HOST_LU_CONTROLLER_H
#define VM3D_HOST_LU_CONTROLLER_H

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class Logger;
class luListener;
class luSource;

// The root of the host layer: the set-up values, the personalization, the
// listener and the sources by ID tag (ordered byte-wise).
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
    // A listener created while one exists replaces it as the current one; the
    // earlier one lives on (sources may use its data set) until DestroyListener.
    void CreateListener();
    // Stops every source's blocks (they read the data set), then destroys the
    // listeners.
    void DestroyListener();
    void StartListener(void* pool);
    uint32_t QueryListenerAvailMem();
    int32_t CreateSource(const std::string& tag, double room_x, double room_y, double room_z,
                         double wall1, double wall2, double wall3, double wall4, double wall5,
                         double wall6, double min_distance, double max_distance,
                         double response_seconds, int32_t support_order, luListener* listener,
                         uint32_t engine_type, uint8_t fast, uint8_t overlap);
    luSource* GetSource(const std::string& tag);
    void DestroySource(const std::string& tag);
    void DestroySources();
    // which 0: the listener's code, 1: the source's under `tag`, else 0,
    // translated into a host result code. A missing listener or source
    // answers VM3D_RESULT_NO_OBJECT.
    int32_t GetError(uint32_t which, const std::string& tag);

    double _head_radius;
    double _neck_gap;
    double _torso_radius;
    double _unit_scale;
    uint32_t _block_length;
    uint32_t _sample_rate;
    Logger* _logger;
    std::string _hrtf_folder;
    std::string _hrtf_file_name;
    std::map<std::string, luSource*> SourceMap;
    uint32_t _engine_type;
    luListener* _listener;
    const uint8_t* _hrtf_image;
    uint32_t _hrtf_image_size;

private:
    void Log(std::string_view message);

    std::vector<luListener*> _replaced_listeners;
};

#endif
