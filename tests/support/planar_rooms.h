#ifndef VM3D_TESTS_SUPPORT_PLANAR_ROOMS_H
#define VM3D_TESTS_SUPPORT_PLANAR_ROOMS_H

// Hand-made piecewise-planar rooms with their planes given by hand (not
// computed by the engine). Header-only and free of the test framework, so
// the benchmarks use it too.

#include <array>
#include <cstdlib>
#include <vector>

#include "vellamore3d/engine.h"

namespace vm3d_test {

using Point = std::array<double, 3>;

// Owns a list of faces built with malloc/calloc as a host would build them
// (every face owns its normal and vertex nodes); releases them all.
class FaceList {
public:
    FaceList() = default;
    FaceList(const FaceList&) = delete;
    FaceList& operator=(const FaceList&) = delete;
    ~FaceList() { clear(); }

    // Appends a face with the given vertices, unit normal and offset, all
    // 48 band factors `factor`.
    face* add(const std::vector<Point>& vertices, const Point& normal, double offset,
              int32_t occluding, double factor = 1.0)
    {
        face* f = static_cast<face*>(std::calloc(1, sizeof(face)));
        f->occluding = occluding;
        f->normal = new_node(normal);
        f->offset = offset;
        vector_node** tail = &f->vertices;
        for (const Point& v : vertices) {
            *tail = new_node(v);
            tail = &(*tail)->next;
        }
        for (double& r : f->reflection)
            r = factor;
        *end_ = f;
        end_ = &f->next;
        faces_.push_back(f);
        return f;
    }
    face* head() const { return faces_.empty() ? nullptr : faces_.front(); }
    face* at(size_t i) const { return faces_[i]; }
    size_t size() const { return faces_.size(); }
    void clear()
    {
        for (face* f : faces_) {
            for (vector_node* v = f->vertices; v;) {
                vector_node* next = v->next;
                std::free(v);
                v = next;
            }
            std::free(f->normal);
            std::free(f);
        }
        faces_.clear();
        end_ = &first_;
        first_ = nullptr;
    }

    static vector_node* new_node(const Point& p)
    {
        vector_node* n = static_cast<vector_node*>(std::calloc(1, sizeof(vector_node)));
        n->x = p[0];
        n->y = p[1];
        n->z = p[2];
        n->flag = 1;
        return n;
    }

private:
    std::vector<face*> faces_;
    face* first_ = nullptr;
    face** end_ = &first_;
};

// The rectangle of the plane x_axis = value over [lo_b, hi_b] x [lo_c, hi_c]
// of the two following axes (cyclic: x -> y, z; y -> z, x; z -> x, y). The
// normal points along +axis (sign 1) or -axis (sign -1), the front side
// being the other; the vertices run counter-clockwise seen from the front.
inline face* add_rectangle(FaceList& list, int axis, double value, int sign, double lo_b,
                           double hi_b, double lo_c, double hi_c, int32_t occluding,
                           double factor = 1.0)
{
    const int b = (axis + 1) % 3, c = (axis + 2) % 3;
    auto at = [&](double vb, double vc) {
        Point p{};
        p[axis] = value;
        p[b] = vb;
        p[c] = vc;
        return p;
    };
    std::vector<Point> v;
    if (sign < 0)
        v = {at(lo_b, lo_c), at(hi_b, lo_c), at(hi_b, hi_c), at(lo_b, hi_c)};
    else
        v = {at(lo_b, lo_c), at(lo_b, hi_c), at(hi_b, hi_c), at(hi_b, lo_c)};
    Point normal{};
    normal[axis] = sign;
    return list.add(v, normal, sign * value, occluding, factor);
}

// The six walls of a box room centred at the origin in the box room's wall
// order (x-, x+, y-, y+, z-, z+), each with its own factor.
inline void add_shoebox(FaceList& list, const double room[3], const double factors[6],
                        int32_t occluding = 0)
{
    const double h[3] = {room[0] / 2, room[1] / 2, room[2] / 2};
    for (int k = 0; k < 6; ++k) {
        const int axis = k / 2, sign = k % 2 ? 1 : -1;
        const int b = (axis + 1) % 3, c = (axis + 2) % 3;
        add_rectangle(list, axis, sign * h[axis], sign, -h[b], h[b], -h[c], h[c], occluding,
                      factors[k]);
    }
}

// An L-shaped room 3 m high: the square [-3, 3] x [-3, 3] (x, y) without its
// quadrant x > 0, y > 0; six walls, and the floor and ceiling each split
// into the two rectangles x in [-3, 3], y in [-3, 0] and x in [-3, 0], y in
// [0, 3]. Every face occludes.
inline void add_l_room(FaceList& list, double factor)
{
    add_rectangle(list, 1, -3.0, -1, -1.5, 1.5, -3.0, 3.0, 1, factor);  // y = -3
    add_rectangle(list, 0, 3.0, 1, -3.0, 0.0, -1.5, 1.5, 1, factor);    // x = 3
    add_rectangle(list, 1, 0.0, 1, -1.5, 1.5, 0.0, 3.0, 1, factor);     // y = 0, x > 0
    add_rectangle(list, 0, 0.0, 1, 0.0, 3.0, -1.5, 1.5, 1, factor);     // x = 0, y > 0
    add_rectangle(list, 1, 3.0, 1, -1.5, 1.5, -3.0, 0.0, 1, factor);    // y = 3
    add_rectangle(list, 0, -3.0, -1, -3.0, 3.0, -1.5, 1.5, 1, factor);  // x = -3
    for (int sign : {1, -1}) {                                          // floor, ceiling
        add_rectangle(list, 2, 1.5 * sign, sign, -3.0, 3.0, -3.0, 0.0, 1, factor);
        add_rectangle(list, 2, 1.5 * sign, sign, -3.0, 0.0, 0.0, 3.0, 1, factor);
    }
}

}  // namespace vm3d_test

#endif
