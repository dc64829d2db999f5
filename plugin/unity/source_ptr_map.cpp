/*
 * Holds the library's single id-to-source map and the ways its bindings change. The exported
 * functions at the end bind and unbind by id, while a hook on the source class drops whatever
 * still points at a source being destroyed. Every path ends in the same static map, whose lock
 * covers only the search and relinking of nodes.
 */
#include "plugin/unity/source_ptr_map.h"

#include <cmath>
#include <utility>

#include "host/lu_source.h"
#include "vellamore3d/vellamore3d.h"

void SourcePtrMap::Bind(float id, luSource* source)
{
    if (std::isnan(id))
        return;
    // The node is allocated in this throwaway map and detached, so inserting it under the lock
    // only links it in.
    std::map<float, luSource*> staged;
    staged.emplace(id, source);
    auto node = staged.extract(staged.begin());
    {
        std::lock_guard<std::mutex> guard(_lock);
        auto found = _bindings.find(id);
        if (found != _bindings.end())
            found->second = source;
        else
            _bindings.insert(std::move(node));
    }
    // An unused node is freed here, after the lock is released.
}

void SourcePtrMap::Unbind(float id)
{
    if (std::isnan(id))
        return;
    // Outlives the guard below, so the detached node is freed after unlocking.
    std::map<float, luSource*>::node_type removed;
    {
        std::lock_guard<std::mutex> guard(_lock);
        auto found = _bindings.find(id);
        if (found != _bindings.end())
            removed = _bindings.extract(found);
    }
}

void SourcePtrMap::UnbindSource(const luSource* source)
{
    std::map<float, luSource*> removed;
    {
        std::lock_guard<std::mutex> guard(_lock);
        for (auto entry = _bindings.begin(); entry != _bindings.end();) {
            // Taken before extract, since entry then no longer belongs to _bindings and cannot
            // lead to its successor.
            auto next = std::next(entry);
            if (entry->second == source)
                removed.insert(_bindings.extract(entry));
            entry = next;
        }
    }
}

size_t SourcePtrMap::CountSourceBindings()
{
    std::lock_guard<std::mutex> guard(_lock);
    size_t count = 0;
    // Bind also stores null pointers: ids 1 and 2 bound, 2 to null, count as 1.
    for (const auto& entry : _bindings)
        count += entry.second != nullptr ? 1 : 0;
    return count;
}

static SourcePtrMap g_source_ptr_map;

// While the map exists, every source's destruction first drops the source's
// bindings. Defined after the map, so it is undone before the map goes.
namespace {
struct DestructionHook {
    DestructionHook()
    {
        luSource::_on_destroy = [](luSource* source) { UnbindDestroyedSource(source); };
    }
    // Sources destroyed after this point no longer reach the map.
    ~DestructionHook() { luSource::_on_destroy = nullptr; }
};
}  // namespace
static DestructionHook g_destruction_hook;

SourcePtrMap& GetSourcePtrMap()
{
    return g_source_ptr_map;
}

void UnbindDestroyedSource(const luSource* source)
{
    g_source_ptr_map.UnbindSource(source);
}

extern "C" void _vm3dNAP_SetSoundSourcePtr(float id, void* source)
{
    g_source_ptr_map.Bind(id, static_cast<luSource*>(source));
}

extern "C" void _vm3dNAP_DestroySoundSourcePtr(float id)
{
    g_source_ptr_map.Unbind(id);
}
