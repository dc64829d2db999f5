/*
 * Checks the map from float IDs to source pointers by filling a fresh map in each test, changing
 * it and comparing lookups with a table of expected results. A lookup gives two separate answers,
 * whether the ID is bound and which pointer it holds, so an ID bound to null still counts as
 * found. The count of bindings, in contrast, leaves null ones out.
 */
#include "plugin/unity/source_ptr_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Distinct addresses that stand for sources; the map never follows them.
char g_sources[3];
luSource* source(int i)
{
    return reinterpret_cast<luSource*>(&g_sources[i]);
}

struct Lookup {
    float id;
    bool bound;
    luSource* pointer;
};

void expect_lookups(SourcePtrMap& map, const std::vector<Lookup>& lookups)
{
    for (const Lookup& l : lookups) {
        // Starts as the address just past the array, which is neither null nor one of the sources,
        // so a Find that answers true without calling back is noticed.
        luSource* seen = reinterpret_cast<luSource*>(&g_sources[2] + 1);
        const bool found = map.Find(l.id, [&](luSource* s) { seen = s; });
        EXPECT_EQ(found, l.bound) << l.id;
        if (l.bound) {
            EXPECT_EQ(seen, l.pointer) << l.id;
        }
    }
}

TEST(SourcePtrMap, BindOverwritesAndUnbindRemovesOnlyItsKey)
{
    SourcePtrMap map;
    map.Bind(5.0f, source(0));
    map.Bind(5.0f, source(1));
    map.Bind(0.25f, nullptr);
    map.Bind(-3.0f, source(0));
    // 5.000001f lies two float steps above 5.0f, so keys must match exactly, not nearly.
    expect_lookups(map, {{5.0f, true, source(1)},
                         {0.25f, true, nullptr},
                         {-3.0f, true, source(0)},
                         {5.000001f, false, nullptr},
                         {1.0f, false, nullptr}});
    map.Unbind(5.0f);
    map.Unbind(7.0f);  // absent: nothing happens
    expect_lookups(map, {{5.0f, false, nullptr}, {0.25f, true, nullptr}, {-3.0f, true, source(0)}});
}

TEST(SourcePtrMap, NotANumberIdIsIgnored)
{
    SourcePtrMap map;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    map.Bind(2.0f, source(0));
    map.Bind(nan, source(1));
    map.Unbind(nan);
    // Unordered with every key, a NaN would pass for any of them in the map.
    expect_lookups(map, {{2.0f, true, source(0)}, {nan, false, nullptr}});
    // Keys added on both sides of 2.0 show that the order still holds after the NaN calls.
    map.Bind(3.0f, source(1));
    map.Bind(1.5f, source(2));
    expect_lookups(map,
                   {{1.5f, true, source(2)}, {2.0f, true, source(0)}, {3.0f, true, source(1)}});
}

TEST(SourcePtrMap, UnbindSourceRemovesEveryBindingToItAndNoOther)
{
    SourcePtrMap map;
    map.Bind(1.5f, source(0));
    map.Bind(2.0f, source(1));
    map.Bind(3.0f, source(0));
    map.Bind(4.0f, nullptr);
    map.Bind(5.0f, source(0));
    // The bindings to remove are the first, a middle and the last key.
    map.UnbindSource(source(0));
    expect_lookups(map, {{1.5f, false, nullptr},
                         {2.0f, true, source(1)},
                         {3.0f, false, nullptr},
                         {4.0f, true, nullptr},
                         {5.0f, false, nullptr}});
}

TEST(SourcePtrMap, CountSourceBindingsCountsOnlyBindingsToASource)
{
    SourcePtrMap map;
    EXPECT_EQ(map.CountSourceBindings(), 0u);
    map.Bind(1.5f, source(0));
    map.Bind(2.0f, source(0));
    map.Bind(3.0f, nullptr);
    map.Bind(-0.0f, source(1));
    map.Bind(0.0f, source(2));  // the key of -0.0, overwritten
    // Counts 1.5, 2.0 and the single zero key; 3.0 holds null.
    EXPECT_EQ(map.CountSourceBindings(), 3u);
    map.Bind(2.0f, nullptr);
    EXPECT_EQ(map.CountSourceBindings(), 2u);
    // Removes only 1.5, because 2.0 was set to null above.
    map.UnbindSource(source(0));
    map.Unbind(0.0f);
    EXPECT_EQ(map.CountSourceBindings(), 0u);
    expect_lookups(map, {{2.0f, true, nullptr}, {3.0f, true, nullptr}});
}

}  // namespace
