/*
 * Keeps the listener and a table of sources by tag, and decides when each may be destroyed.
 * Personalization values are only stored until CreateListener builds a listener from them;
 * CreateSource then enters sources that were prepared on a listener. Look-ups either pin a source
 * through its use count (UseSource) or return it bare (GetSource). Removal has two steps: the
 * entry is unlinked under the table lock, then RetireSource waits for the uses to end, deletes the
 * source and settles its listener's count. Failures stay in the objects as engine codes until
 * GetError translates them.
 */
#include "host/lu_controller.h"

#include <algorithm>
#include <chrono>
#include <thread>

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
    // FFTW's planner is by default not for use by several threads at once, and CreateSource
    // prepares sources outside the table lock. This therefore runs before a listener or source of
    // this controller can exist.
    EnsureThreadSafePlanner();
}

luController::~luController()
{
    // The table holds plain pointers, so this frees the nodes and not the sources. Those go
    // through DestroySources or DestroySource, and the listeners through DestroyListener, before
    // the controller does.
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
    // Only the pointer is kept here. The caller's image has to stay valid until CreateListener has
    // returned, since the listener makes its copy there.
    _hrtf_image = image;
    _hrtf_image_size = image_size;
    _head_radius = head_radius;
    _torso_radius = torso_radius;
    _neck_gap = neck_gap;
}

void luController::CreateListener()
{
    Log("Creating Listener");
    // The scaling is done in place, so the fields hold scaled lengths afterwards: 0.09 with a unit
    // scale of 100 becomes 9. SetPersonalization puts unscaled values back, which the next
    // creation relies on.
    _head_radius *= _unit_scale;
    _torso_radius *= _unit_scale;
    _neck_gap *= _unit_scale;
    // Built before the lock is taken, as the constructor may read a file and prepare the data set.
    // A listener whose load failed is installed all the same, and GetError(0) reports its code.
    luListener* listener =
        _engine_type == kEngineMemory
            ? new luListener(_hrtf_folder.c_str(), _hrtf_image, _hrtf_image_size, _head_radius,
                             _torso_radius, _neck_gap, _logger, _sample_rate, _engine_type)
            : new luListener(_hrtf_folder.c_str(), _hrtf_file_name.c_str(), _head_radius,
                             _torso_radius, _neck_gap, _logger, _sample_rate, _engine_type);
    // The one it replaces lives on while sources use its data set. (The
    // list grows outside the lock: no other call runs during a start.)
    _replaced_listeners.reserve(_replaced_listeners.size() + 1);
    // Set under the lock and deleted after it, because the listener's destructor writes log lines
    // and frees its data set. It stays null when the old listener still has sources, or when there
    // was none.
    luListener* unused = nullptr;
    {
        std::lock_guard<std::mutex> table(_source_table_lock);
        if (_listener && _listener->_source_count > 0)
            _replaced_listeners.push_back(_listener);
        else
            unused = _listener;
        _listener = listener;
    }
    delete unused;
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
    // The sources' blocks and resets read the data set: blocks stop before it
    // goes (from then on they pass their input through until the sources are
    // destroyed), resets in progress end, and later ones do nothing. Each
    // source is held by a use meanwhile, so no other thread destroys it.
    std::vector<SourceUse> sources;
    {
        std::lock_guard<std::mutex> table(_source_table_lock);
        sources.reserve(SourceMap.size());
        for (auto& entry : SourceMap) {
            entry.second->_users.fetch_add(1, std::memory_order_relaxed);
            sources.emplace_back(entry.second);
        }
    }
    // Every source is told to stop before the first wait, so while one reset is being waited for,
    // no other source is still running unaware of the shutdown.
    for (SourceUse& source : sources)
        source->BeginShutdown();
    for (SourceUse& source : sources)
        source->WaitForReset();
    // Gives the uses back. While they are held, a RetireSource on another thread keeps waiting for
    // these sources.
    sources.clear();

    std::vector<luListener*> listeners;
    {
        std::lock_guard<std::mutex> table(_source_table_lock);
        // Once the list is empty and the current listener null, a later RetireSource finds its
        // source's listener nowhere and leaves the count in the freed object alone. That is what
        // lets sources be destroyed after their listener.
        listeners.swap(_replaced_listeners);
        if (_listener)
            listeners.insert(listeners.begin(), _listener);
        _listener = nullptr;
    }
    for (luListener* listener : listeners)
        delete listener;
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
    // The constructor runs before the source is in the table, so other threads can still use an
    // earlier source under the same tag while this one is prepared.
    luSource* source =
        new luSource(room_x, room_y, room_z, wall1, wall2, wall3, wall4, wall5, wall6, min_distance,
                     max_distance, response_seconds, support_order, listener, _logger,
                     _block_length, _unit_scale, engine_type, fast, overlap);
    // The table's node is made here, so that nothing is allocated under its lock.
    std::map<std::string, luSource*, std::less<>> staged;
    staged.emplace(tag, source);
    auto node = staged.extract(staged.begin());
    luSource* replaced = nullptr;
    {
        std::lock_guard<std::mutex> table(_source_table_lock);
        // Counted in the same locked step that links the source, to match the one decrement in
        // RetireSource. CreateListener thus never sees a linked source whose listener does not
        // count it.
        if (listener)
            ++listener->_source_count;
        auto found = SourceMap.find(tag);
        if (found != SourceMap.end()) {
            replaced = found->second;
            found->second = source;
        } else {
            SourceMap.insert(std::move(node));
        }
    }
    // A replaced entry's source would be lost: it is destroyed.
    if (replaced)
        RetireSource(replaced);
    // A source whose preparation failed also stays in the table with its code, so the caller still
    // has to destroy it by its tag.
    const int32_t result = GetError(1, tag);
    Log("Controller: Created Sound Source: " + tag + " result: " + std::to_string(result));
    return result;
}

void luController::LogMissingSource(std::string_view tag)
{
    if (_logger && _logger->Enabled())
        Log("luController::GetSource could not find source: " + std::string(tag));
}

SourceUse luController::UseSource(std::string_view tag)
{
    luSource* source = nullptr;
    {
        std::lock_guard<std::mutex> table(_source_table_lock);
        // The table's transparent comparison takes the view as it is, so a look-up builds no
        // string. This matters on the audio thread.
        auto found = SourceMap.find(tag);
        if (found != SourceMap.end()) {
            source = found->second;
            // Relaxed order is enough, because the increment happens under the lock that also
            // unlinks sources. A thread that has since taken this source out of the table sees the
            // use when RetireSource loads the count.
            source->_users.fetch_add(1, std::memory_order_relaxed);
        }
    }
    if (!source)
        LogMissingSource(tag);
    return SourceUse(source);
}

luSource* luController::GetSource(std::string_view tag)
{
    luSource* source = nullptr;
    {
        std::lock_guard<std::mutex> table(_source_table_lock);
        auto found = SourceMap.find(tag);
        if (found != SourceMap.end())
            source = found->second;
    }
    if (!source)
        LogMissingSource(tag);
    return source;
}

bool luController::HasSource(std::string_view tag)
{
    std::lock_guard<std::mutex> table(_source_table_lock);
    return SourceMap.find(tag) != SourceMap.end();
}

// The source must already be out of the table, or new uses could begin after the wait has ended.
// The caller must hold neither the table lock, which is taken below, nor a use of this source,
// which would keep the wait from ending.
void luController::RetireSource(luSource* source)
{
    // A call that looked the source up before it left the table (a reset on
    // a job thread, a block of the generic path) ends first.
    while (source->_users.load(std::memory_order_acquire) != 0)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    // Read now, as the source is gone by the time its listener is looked for.
    luListener* listener = source->_listener;
    delete source;
    // A replaced listener goes with its last source; one already destroyed
    // (shutdown) is no longer listed and is not touched.
    luListener* unused = nullptr;
    {
        std::lock_guard<std::mutex> table(_source_table_lock);
        auto replaced = std::find(_replaced_listeners.begin(), _replaced_listeners.end(), listener);
        const bool listed =
            listener && (listener == _listener || replaced != _replaced_listeners.end());
        // The order of the tests matters: the count is touched only once the listener is known to
        // be listed. For a replaced listener with two sources, the first retirement takes 2 to 1
        // and keeps it, the second takes 1 to 0 and frees it. The current listener stays even at
        // 0.
        if (listed && --listener->_source_count == 0 && replaced != _replaced_listeners.end()) {
            _replaced_listeners.erase(replaced);
            unused = listener;
        }
    }
    delete unused;
}

void luController::DestroySource(std::string_view tag)
{
    const std::string id(tag);
    Log("Destroying Source: " + id);
    Log("Searching for SourceMap iterator.");
    // Holds the unlinked node beyond the locked block, so its key and memory are freed without the
    // lock. It stays empty when the tag names no source.
    std::map<std::string, luSource*, std::less<>>::node_type removed;
    {
        std::lock_guard<std::mutex> table(_source_table_lock);
        auto found = SourceMap.find(tag);
        if (found != SourceMap.end())
            removed = SourceMap.extract(found);
    }
    if (removed.empty()) {
        Log("SourceMap iterator does not exist.");
    } else {
        Log("Found iterator");
        RetireSource(removed.mapped());
        Log("Deleted iterator");
    }
    Log("Destroying Source: " + id + " Completed");
}

void luController::DestroySources()
{
    Log("luController: Destroying Sources");
    std::map<std::string, luSource*, std::less<>> sources;
    {
        std::lock_guard<std::mutex> table(_source_table_lock);
        // The swap empties the table in one step, so look-ups miss from here on, while the slow
        // waits and deletions run on the local map without the lock.
        sources.swap(SourceMap);
    }
    for (auto& entry : sources)
        RetireSource(entry.second);
    Log("luController: Destroying Sources Completed");
}

int32_t luController::GetError(uint32_t which, std::string_view tag)
{
    // Stays 0 for a `which` other than 0 and 1, and that 0 is then translated like an engine code.
    int32_t code = 0;
    if (which == 0) {
        if (!_listener)
            return VM3D_RESULT_NO_OBJECT;
        code = _listener->_last_error;
    } else if (which == 1) {
        bool found = false;
        {
            // Read while the source is in the table, so it cannot go meanwhile.
            std::lock_guard<std::mutex> table(_source_table_lock);
            auto entry = SourceMap.find(tag);
            if (entry != SourceMap.end()) {
                found = true;
                code = entry->second->_last_error;
            }
        }
        if (!found) {
            LogMissingSource(tag);
            return VM3D_RESULT_NO_OBJECT;
        }
    }
    // Translated after the lock is released, as the translation is handed the logger and may write
    // a line.
    return TranslateEngineCode(code, _logger);
}
