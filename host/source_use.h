#ifndef VM3D_HOST_SOURCE_USE_H
#define VM3D_HOST_SOURCE_USE_H

#include <atomic>

#include "host/lu_source.h"

// One exported call's use of a source, taken by a look-up in the table of ID
// tags: while it lasts, the source is not destroyed (its destruction waits
// for every use to end). Releasing it is one atomic operation and touches the
// source no further.
class SourceUse {
public:
    SourceUse() = default;
    // `source` has been counted in its _users already (or is null).
    explicit SourceUse(luSource* source) : _source(source) {}
    SourceUse(SourceUse&& other) noexcept : _source(other._source) { other._source = nullptr; }
    SourceUse(const SourceUse&) = delete;
    SourceUse& operator=(const SourceUse&) = delete;
    SourceUse& operator=(SourceUse&&) = delete;
    ~SourceUse()
    {
        if (_source)
            _source->_users.fetch_sub(1, std::memory_order_release);
    }

    explicit operator bool() const { return _source != nullptr; }
    luSource* operator->() const { return _source; }
    luSource* get() const { return _source; }

private:
    luSource* _source = nullptr;
};

#endif
