#ifndef VM3D_ENGINE_ROOM_PLANAR_FACES_H
#define VM3D_ENGINE_ROOM_PLANAR_FACES_H

#include "vellamore3d/engine.h"

/* Geometry of the faces of a piecewise-planar room. A point p lies in front
 * of face f (the side it reflects) when f->offset - f->normal . p > 0. A line
 * is a point p0 and a direction D; its parameter alpha names p0 + alpha D.
 * Functions returning a vector_node* allocate it (malloc); the caller
 * releases it with free(). Nothing here keeps state. */

/* offset - normal . p, the terms subtracted in the order x, y, z. */
double face_distance(const vector_node* p, const face* f);

/* Image of p across the plane of f (flag of p), or null when f is null, p
 * lies on or behind the plane, or memory runs out. */
vector_node* mirror_across_face(const vector_node* p, const face* f);

/* Parameter where p0 + alpha D meets the plane of f; -1.0, after printing
 * "lpi-alpha-1: collinear/degenerate case", when the line runs parallel. */
double line_face_alpha(const vector_node* p0, const vector_node* direction, const face* f);

/* p0 + alpha D at that parameter, with the flag of D; null on no memory. */
vector_node* line_face_point(const vector_node* p0, const vector_node* direction, const face* f);

/* 1 when p (expected on the plane of f) lies inside its convex polygon or
 * on its boundary; a face without vertices contains every point. */
int32_t point_in_face(const vector_node* p, const face* f);

/* 1 when the whole line through b along a - b meets the plane of f inside
 * its polygon, or when f is null. */
int32_t line_hits_face(const vector_node* a, const vector_node* b, const face* f);

/* 1 when face g crosses the line from b towards a strictly between the
 * parameters of the planes of f_lo (0 when null) and f_hi (1 when null),
 * inside its polygon. 0 at once when g is null, f_lo or f_hi. */
int32_t segment_part_hits_face(const vector_node* a, const vector_node* b, const face* g,
                               const face* f_lo, const face* f_hi);

/* 1 when any occluding face of params->faces other than f_lo and f_hi
 * blocks that part of the line, else 0. */
int32_t segment_occluded(const source_params* params, const vector_node* a, const vector_node* b,
                         const face* f_lo, const face* f_hi);

#endif
