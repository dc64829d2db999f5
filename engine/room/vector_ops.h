#ifndef VM3D_ENGINE_ROOM_VECTOR_OPS_H
#define VM3D_ENGINE_ROOM_VECTOR_OPS_H

#include "vellamore3d/engine.h"

/* Operations returning a pointer allocate a new node (free() releases it);
 * the _v forms write into the caller's record or take vectors by value.
 * Results of two vectors carry the AND of both flags; `next` is null. */
vector_node* vec_copy(const vector_node* a);
vector_node* vec_add(const vector_node* a, const vector_node* b);
void vec_add_v(vector_node* out, const vector_node* a, const vector_node* b);
vector_node* vec_sub(const vector_node* a, const vector_node* b); /* b - a */
void vec_sub_v(vector_node* out, const vector_node* a, const vector_node* b);
vector_node* vec_scale(const vector_node* a, double s);
void vec_scale_v(vector_node* out, const vector_node* a, double s);
vector_node* vec_cross(const vector_node* a, const vector_node* b, int32_t normalise);
void vec_cross_v(vector_node* out, const vector_node* a, const vector_node* b, int32_t normalise);
double vec_dot(const vector_node* a, const vector_node* b);
double vec_dot_v(vector_node a, vector_node b);
double vec_length(const vector_node* a);
double vec_length_v(vector_node a);

#endif
