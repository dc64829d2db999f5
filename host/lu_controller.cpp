#include "host/lu_controller.h"

#include "host/engine_types.h"
#include "host/fftw_planner.h"
#include "host/logger.h"
#include "host/lu_listener.h"
#include "host/lu_source.h"
#include "host/result_translation.h"
#include "vellamore3d/vellamore3d.h"

luController::luController(const char* hrtf_folder, uint32_t engine_type, uint32_t block_length,
                           uint32_t sample_rate, double unit_scale, Logger* logger)
    : _head_radius(0.0),
      _neck_gap(0.0),
      _torso_radius(0.0),
      _unit_scale(unit_scale),
      _block_length(block_length),
      _sample_rate(sample_rate),
      _logger(logger),
      _hrtf_folder(hrtf_folder ? hrtf_folder : ""),
      _engine_type(engine_type),
      _listener(nullptr),
      _hrtf_image(nullptr),
      _hrtf_image_size(0)
{
    EnsureThreadSafePlanner();
}

luController::~luController()
{
    SourceMap.clear();
}

void luController::Log(std::string_view message)
{
    if (_logger)
        _logger->Log(message);
}

void luController::SetPersonalization(const char* hrtf_file_name, double head_radius,
                                      double torso_radius, double neck_gap)
{
    Log("Set Personalization");
    _hrtf_file_name = hrtf_file_name ? hrtf_file_name : "";
    _head_radius = head_radius;
    _torso_radius = torso_radius;
    _neck_gap = neck_gap;
}

void luController::SetPersonalization_WwiseAndroid(const uint8_t* image, uint32_t image_size,
                                                   double head_radius, double torso_radius,
                                                   double neck_gap)
{
    Log("Set Personalization_WwiseAndroid");
    _hrtf_image = image;
    _hrtf_image_size = image_size;
    _head_radius = head_radius;
    _torso_radius = torso_radius;
    _neck_gap = neck_gap;
}

void luController::CreateListener()
{
    Log("Creating Listener");
    _head_radius *= _unit_scale;
    _torso_radius *= _unit_scale;
    _neck_gap *= _unit_scale;
    luListener* listener =
        _engine_type == kEngineMemory
            ? new luListener(_hrtf_folder.c_str(), _hrtf_image, _hrtf_image_size, _head_radius,
                             _torso_radius, _neck_gap, _logger, _sample_rate, _engine_type)
            : new luListener(_hrtf_folder.c_str(), _hrtf_file_name.c_str(), _head_radius,
                             _torso_radius, _neck_gap, _logger, _sample_rate, _engine_type);
    if (_listener)
        _replaced_listeners.push_back(_listener);
    _listener = listener;
    // The listener has copied the caller's image, which the caller may free
    // once this start returns: a later start needs a new personalization.
    if (_engine_type == kEngineMemory) {
        _hrtf_image = nullptr;
        _hrtf_image_size = 0;
    }
}

void luController::DestroyListener()
{
    Log("Destroying Listener");
    // The sources' blocks read the data set: they stop before it goes, and
    // from then on pass their input through until they are destroyed.
    for (auto& entry : SourceMap)
        entry.second->BeginShutdown();
    if (_listener) {
        delete _listener;
        _listener = nullptr;
    }
    for (luListener* listener : _replaced_listeners)
        delete listener;
    _replaced_listeners.clear();
}

void luController::StartListener(void* pool)
{
    Log("luController:StartListener");
    if (_listener)
        _listener->StartListener(pool);
}

uint32_t luController::QueryListenerAvailMem()
{
    Log("luController::QueryListenerAvailMem");
    return _listener ? _listener->QueryListenerAvailMem() : 0;
}

int32_t luController::CreateSource(const std::string& tag, double room_x, double room_y,
                                   double room_z, double wall1, double wall2, double wall3,
                                   double wall4, double wall5, double wall6, double min_distance,
                                   double max_distance, double response_seconds,
                                   int32_t support_order, luListener* listener,
                                   uint32_t engine_type, uint8_t fast, uint8_t overlap)
{
    Log("Controller: Creating Sound Source: " + tag);
    luSource* source =
        new luSource(room_x, room_y, room_z, wall1, wall2, wall3, wall4, wall5, wall6, min_distance,
                     max_distance, response_seconds, support_order, listener, _logger,
                     _block_length, _unit_scale, engine_type, fast, overlap);
    // A replaced entry's source would be lost: it is destroyed first.
    auto found = SourceMap.find(tag);
    if (found != SourceMap.end()) {
        delete found->second;
        found->second = source;
    } else {
        SourceMap.emplace(tag, source);
    }
    const int32_t result = GetError(1, tag);
    Log("Controller: Created Sound Source: " + tag + " result: " + std::to_string(result));
    return result;
}

luSource* luController::GetSource(const std::string& tag)
{
    auto found = SourceMap.find(tag);
    if (found != SourceMap.end())
        return found->second;
    Log("luController::GetSource could not find source: " + tag);
    return nullptr;
}

void luController::DestroySource(const std::string& tag)
{
    Log("Destroying Source: " + tag);
    Log("Searching for SourceMap iterator.");
    auto found = SourceMap.find(tag);
    if (found == SourceMap.end()) {
        Log("SourceMap iterator does not exist.");
    } else {
        Log("Found iterator");
        delete found->second;
        Log("Deleted iterator");
        SourceMap.erase(found);
    }
    Log("Destroying Source: " + tag + " Completed");
}

void luController::DestroySources()
{
    Log("luController: Destroying Sources");
    for (auto& entry : SourceMap)
        delete entry.second;
    SourceMap.clear();
    Log("luController: Destroying Sources Completed");
}

int32_t luController::GetError(uint32_t which, const std::string& tag)
{
    int32_t code = 0;
    if (which == 0) {
        if (!_listener)
            return VM3D_RESULT_NO_OBJECT;
        code = _listener->_last_error;
    } else if (which == 1) {
        luSource* source = GetSource(tag);
        if (!source)
            return VM3D_RESULT_NO_OBJECT;
        code = source->_last_error;
    }
    return TranslateEngineCode(code, _logger);
}
