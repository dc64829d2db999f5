#ifndef VM3D_PLUGIN_UNITY_SOURCE_PTR_MAP_H
#define VM3D_PLUGIN_UNITY_SOURCE_PTR_MAP_H

// The process-wide binding of effect instances to sources: an ordered map
// from the float an instance carries in "SoundSource ID" to the source that
// renders its blocks. It does not own the sources.
//
// Changes and lookups take one lock. A lookup holds it for the whole block it
// renders, so a binding cannot be removed, nor its source destroyed, under a
// block in progress. Map nodes are made and freed outside the lock, so the
// audio thread never waits on an allocation.

#include <cmath>
#include <cstddef>
#include <map>
#include <mutex>

class luSource;

class SourcePtrMap {
public:
    // Binds id to source, inserting the key or overwriting its pointer. A
    // not-a-number id is ignored: it has no place in an ordered map.
    void Bind(float id, luSource* source);

    // Removes the binding of id when there is one. A not-a-number id is ignored.
    void Unbind(float id);

    // Removes every binding that points at source.
    void UnbindSource(const luSource* source);

    // The number of bindings whose source is not null.
    size_t CountSourceBindings();

    // When id is bound, runs visit(bound pointer) under the lock and answers
    // true; otherwise answers false. visit must neither allocate nor log. A
    // not-a-number id is never bound (the map's order would take it as
    // equivalent to any key).
    template <typename Visit>
    bool Find(float id, Visit&& visit)
    {
        if (std::isnan(id))
            return false;
        std::lock_guard<std::mutex> guard(_lock);
        auto found = _bindings.find(id);
        if (found == _bindings.end())
            return false;
        visit(found->second);
        return true;
    }

private:
    std::mutex _lock;
    std::map<float, luSource*> _bindings;
};

// The one map of the library: created empty when the library is loaded,
// destroyed when it is unloaded.
SourcePtrMap& GetSourcePtrMap();

// Removes every binding to source. Every source's destructor calls it before
// it releases anything (the map installs it as the source class's destruction
// hook), so no effect instance follows a pointer to a destroyed source: such
// an instance passes its blocks on as an unbound one does. A block of the
// source in progress ends before the bindings go.
void UnbindDestroyedSource(const luSource* source);

#endif
