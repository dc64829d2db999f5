#include "engine/room/planar_faces.h"

#include <stdlib.h>

#include "engine/common/consistency_report.h"
#include "engine/room/vector_ops.h"

/* Below this |normal . D| a line counts as parallel to a plane. */
#define PARALLEL_LIMIT 1e-7

double face_distance(const vector_node* p, const face* f)
{
    const vector_node* n = f->normal;
    return f->offset - n->x * p->x - n->y * p->y - n->z * p->z;
}

vector_node* mirror_across_face(const vector_node* p, const face* f)
{
    if (!f)
        return NULL;
    const double d = face_distance(p, f);
    if (!(d > 0.0))
        return NULL;
    vector_node* image = vec_scale(f->normal, 2.0 * d);
    if (!image)
        return NULL;
    image->x += p->x;
    image->y += p->y;
    image->z += p->z;
    image->flag = p->flag;
    return image;
}

double line_face_alpha(const vector_node* p0, const vector_node* direction, const face* f)
{
    const double den = vec_dot(f->normal, direction);
    if (-PARALLEL_LIMIT < den && den < PARALLEL_LIMIT) {
        report_degenerate_case("lpi-alpha-1");
        return -1.0;
    }
    return face_distance(p0, f) / den;
}

/* p0 + alpha D into a caller's record, with the flag of D. */
static void point_at(vector_node* out, const vector_node* p0, const vector_node* direction,
                     double alpha)
{
    out->x = p0->x + alpha * direction->x;
    out->y = p0->y + alpha * direction->y;
    out->z = p0->z + alpha * direction->z;
    out->flag = direction->flag;
    out->next = NULL;
}

vector_node* line_face_point(const vector_node* p0, const vector_node* direction, const face* f)
{
    const double alpha = line_face_alpha(p0, direction, f);
    vector_node point;
    point_at(&point, p0, direction, alpha);
    return vec_copy(&point);
}

int32_t point_in_face(const vector_node* p, const face* f)
{
    int32_t inside = 1;
    int32_t have_previous = 0;
    vector_node previous;
    for (const vector_node* v = f->vertices; v && inside; v = v->next) {
        const vector_node* w = v->next ? v->next : f->vertices;
        vector_node a, b, c;
        vec_sub_v(&a, v, p); /* p - V */
        vec_sub_v(&b, w, p); /* p - W */
        vec_cross_v(&c, &b, &a, 0);
        /* a zero cross product (p on an edge line or a vertex) never fails */
        if (have_previous && vec_dot(&previous, &c) < 0.0)
            inside = 0;
        previous = c;
        have_previous = 1;
    }
    return inside;
}

int32_t line_hits_face(const vector_node* a, const vector_node* b, const face* f)
{
    if (!f)
        return 1;
    vector_node direction, x;
    vec_sub_v(&direction, b, a); /* a - b */
    point_at(&x, b, &direction, line_face_alpha(b, &direction, f));
    return point_in_face(&x, f);
}

/* The crossing test of one face g against the part of the line from b
 * towards a between the planes of f_lo and f_hi. Every parameter is formed
 * in its own call, so a parallel plane prints once per parameter (a
 * parallel g twice). */
static int32_t part_hits(const vector_node* a, const vector_node* b, const face* g,
                         const face* f_lo, const face* f_hi)
{
    vector_node direction, y;
    vec_sub_v(&direction, b, a); /* a - b */
    point_at(&y, b, &direction, line_face_alpha(b, &direction, g));
    const double lo = f_lo ? line_face_alpha(b, &direction, f_lo) : 0.0;
    const double hi = f_hi ? line_face_alpha(b, &direction, f_hi) : 1.0;
    const double alpha = line_face_alpha(b, &direction, g);
    if (lo < alpha && alpha < hi)
        return point_in_face(&y, g);
    return 0;
}

int32_t segment_part_hits_face(const vector_node* a, const vector_node* b, const face* g,
                               const face* f_lo, const face* f_hi)
{
    if (!g || g == f_lo || g == f_hi)
        return 0;
    return part_hits(a, b, g, f_lo, f_hi);
}

int32_t segment_occluded(const source_params* params, const vector_node* a, const vector_node* b,
                         const face* f_lo, const face* f_hi)
{
    for (const face* g = params->faces; g; g = g->next) {
        if (!g->occluding || g == f_lo || g == f_hi)
            continue;
        if (part_hits(a, b, g, f_lo, f_hi))
            return 1;
    }
    return 0;
}

int32_t compute_polygon_plane(face* f)
{
    if (!f)
        return NULL_ARGUMENT;
    const vector_node* p = f->vertices;
    const vector_node* q = p ? p->next : NULL;
    const vector_node* r = q ? q->next : NULL;
    if (!r)
        return INVALID_POLYGON;
    vector_node u, w;
    vec_sub_v(&u, p, q); /* Q - P */
    vec_sub_v(&w, q, r); /* R - Q */
    vector_node* normal = vec_cross(&w, &u, 1);
    if (!normal)
        return MALLOC_FAILURE;
    /* the face owns its normal: the one replaced is released */
    free(f->normal);
    f->normal = normal;
    f->offset = vec_dot(normal, p);
    return ENGINE_SUCCESS;
}
