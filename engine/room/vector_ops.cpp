/*
 * Vector arithmetic on vector_node records in two styles, one allocating its result and one
 * filling a record. Components are computed before they are stored, so an output record may also
 * be an input. Operands are read without a null test, so the result of an allocating call has to
 * be checked before it is passed on.
 */
#include "engine/room/vector_ops.h"

#include <math.h>
#include <stdlib.h>

/* A new node with the given fields and no successor; null when out of memory. */
static vector_node* new_node(double x, double y, double z, uint32_t flag)
{
    vector_node* node = (vector_node*)malloc(sizeof(vector_node));
    if (!node)
        return NULL;
    node->x = x;
    node->y = y;
    node->z = z;
    node->flag = flag;
    node->next = NULL;
    return node;
}

// Clears next as well: a record that is part of a list loses its successor when it is used as
// output.
static void set_node(vector_node* out, double x, double y, double z, uint32_t flag)
{
    out->x = x;
    out->y = y;
    out->z = z;
    out->flag = flag;
    out->next = NULL;
}

vector_node* vec_copy(const vector_node* a)
{
    return new_node(a->x, a->y, a->z, a->flag);
}

vector_node* vec_add(const vector_node* a, const vector_node* b)
{
    return new_node(a->x + b->x, a->y + b->y, a->z + b->z, a->flag & b->flag);
}

void vec_add_v(vector_node* out, const vector_node* a, const vector_node* b)
{
    set_node(out, a->x + b->x, a->y + b->y, a->z + b->z, a->flag & b->flag);
}

vector_node* vec_sub(const vector_node* a, const vector_node* b)
{
    return new_node(b->x - a->x, b->y - a->y, b->z - a->z, a->flag & b->flag);
}

// Second minus first: a = (1,0,0) and b = (3,0,0) give (2,0,0); swapping them flips the sign.
void vec_sub_v(vector_node* out, const vector_node* a, const vector_node* b)
{
    set_node(out, b->x - a->x, b->y - a->y, b->z - a->z, a->flag & b->flag);
}

vector_node* vec_scale(const vector_node* a, double s)
{
    return new_node(s * a->x, s * a->y, s * a->z, a->flag);
}

void vec_scale_v(vector_node* out, const vector_node* a, double s)
{
    set_node(out, s * a->x, s * a->y, s * a->z, a->flag);
}

void vec_cross_v(vector_node* out, const vector_node* a, const vector_node* b, int32_t normalise)
{
    // Right-handed: (1,0,0) x (0,1,0) gives (0,0,1), and swapping a and b reverses it.
    double x = a->y * b->z - a->z * b->y;
    double y = a->z * b->x - a->x * b->z;
    double z = a->x * b->y - a->y * b->x;
    if (normalise) {
        /* no zero-length test: parallel or zero vectors give not-a-number */
        const double length = sqrt(x * x + y * y + z * z);
        x /= length;
        y /= length;
        z /= length;
    }
    set_node(out, x, y, z, a->flag & b->flag);
}

vector_node* vec_cross(const vector_node* a, const vector_node* b, int32_t normalise)
{
    // The intermediate result lives on the stack, so a failed allocation leaves nothing to free.
    vector_node result;
    vec_cross_v(&result, a, b, normalise);
    return new_node(result.x, result.y, result.z, result.flag);
}

double vec_dot(const vector_node* a, const vector_node* b)
{
    return a->x * b->x + a->y * b->y + a->z * b->z;
}

double vec_dot_v(vector_node a, vector_node b)
{
    return vec_dot(&a, &b);
}

double vec_length(const vector_node* a)
{
    return sqrt(a->x * a->x + a->y * a->y + a->z * a->z);
}

double vec_length_v(vector_node a)
{
    return vec_length(&a);
}
