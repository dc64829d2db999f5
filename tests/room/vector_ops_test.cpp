/*
 * Compares the vector operations with values worked out by hand. The allocating form and its _v
 * counterpart, which writes into a record supplied by the caller, get the same inputs and must
 * agree on coordinates, flag and a null link. Allocated results belong to the caller, and the
 * tests release them with std::free.
 */
#include "engine/room/vector_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

vector_node stale;

vector_node make(double x, double y, double z, uint32_t flag)
{
    vector_node v;
    v.x = x;
    v.y = y;
    v.z = z;
    v.flag = flag;
    v.next = &stale;  // a link that no result may inherit
    return v;
}

void expect_node(const vector_node& v, double x, double y, double z, uint32_t flag)
{
    EXPECT_DOUBLE_EQ(v.x, x);
    EXPECT_DOUBLE_EQ(v.y, y);
    EXPECT_DOUBLE_EQ(v.z, z);
    EXPECT_EQ(v.flag, flag);
    EXPECT_EQ(v.next, nullptr);
}

}  // namespace

TEST(VectorOps, AllocatingAndInPlaceFormsAgreeWithHandValues)
{
    const vector_node a = make(1.0, 2.0, 3.0, 1);
    const vector_node b = make(4.0, -5.0, 6.0, 0);
    const vector_node c = make(-2.0, 0.5, 7.0, 1);

    struct Case {
        const char* name;
        vector_node* allocated;
        const vector_node* in_place;  // the _v form's result, when it has one
        double x, y, z;
        uint32_t flag;
    };
    // The output records start with wrong values, flag and link included, so a field that an
    // in-place form leaves unwritten shows up.
    const vector_node dirty = make(9.0, 9.0, 9.0, 7);
    vector_node add_v = dirty, sub_v = dirty, scale_v = dirty, cross_v = dirty, cross_ac_v = dirty,
                sub_ca_v = dirty;
    vec_add_v(&add_v, &a, &b);
    vec_sub_v(&sub_v, &a, &b);
    vec_scale_v(&scale_v, &b, -2.0);
    vec_cross_v(&cross_v, &a, &b, 0);
    vec_cross_v(&cross_ac_v, &a, &c, 0);
    vec_sub_v(&sub_ca_v, &c, &a);
    // Flags combine by AND: 1 with 0 gives 0, 1 with 1 gives 1. Subtraction takes the first
    // operand from the second, so x for a and b is 4 - 1 = 3. The first cross component is 2 * 6 -
    // 3 * (-5) = 27.
    Case cases[] = {
        {"copy keeps the flag", vec_copy(&b), nullptr, 4.0, -5.0, 6.0, 0},
        {"add ANDs the flags", vec_add(&a, &b), &add_v, 5.0, -3.0, 9.0, 0},
        {"sub is second minus first", vec_sub(&a, &b), &sub_v, 3.0, -7.0, 3.0, 0},
        {"sub of two flagged vectors", vec_sub(&c, &a), &sub_ca_v, 3.0, 1.5, -4.0, 1},
        {"scale keeps the flag", vec_scale(&b, -2.0), &scale_v, -8.0, 10.0, -12.0, 0},
        {"cross", vec_cross(&a, &b, 0), &cross_v, 27.0, 6.0, -13.0, 0},
        {"cross of two flagged vectors", vec_cross(&a, &c, 0), &cross_ac_v, 12.5, -13.0, 4.5, 1},
    };
    for (Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_NE(k.allocated, nullptr);
        expect_node(*k.allocated, k.x, k.y, k.z, k.flag);
        if (k.in_place)
            expect_node(*k.in_place, k.x, k.y, k.z, k.flag);
        std::free(k.allocated);
    }
}

TEST(VectorOps, DotLengthAndNormalisedCross)
{
    const vector_node a = make(1.0, 2.0, 3.0, 1);
    const vector_node b = make(4.0, -5.0, 6.0, 1);
    EXPECT_DOUBLE_EQ(vec_dot(&a, &b), 12.0);
    EXPECT_DOUBLE_EQ(vec_dot_v(a, b), 12.0);
    EXPECT_DOUBLE_EQ(vec_length(&b), std::sqrt(77.0));
    EXPECT_DOUBLE_EQ(vec_length_v(a), std::sqrt(14.0));

    vector_node n;
    vec_cross_v(&n, &a, &b, 1);
    const double length = std::sqrt(27.0 * 27.0 + 6.0 * 6.0 + 13.0 * 13.0);
    expect_node(n, 27.0 / length, 6.0 / length, -13.0 / length, 1);

    // parallel vectors: no zero-length test, the result is not a number
    const vector_node twice = make(2.0, 4.0, 6.0, 1);
    vector_node* degenerate = vec_cross(&a, &twice, 1);
    ASSERT_NE(degenerate, nullptr);
    EXPECT_TRUE(std::isnan(degenerate->x) && std::isnan(degenerate->y) &&
                std::isnan(degenerate->z));
    std::free(degenerate);
}
