#ifndef VM3D_ENGINE_ROOM_IMAGE_TREE_H
#define VM3D_ENGINE_ROOM_IMAGE_TREE_H

#include "vellamore3d/engine.h"

/* The image-source tree of a piecewise-planar room. Tree nodes own their
 * position except the root, whose position is the caller's source point.
 * The listener point is always the caller's and only read. */

/* Grows the tree below `node` (children for every face it lies strictly in
 * front of whose image is nearer to the listener than work->max_path_length,
 * up to order max_order - 1), lists every valid image of order >= min_order
 * through vsrc_from_node, and releases every node it made with its position
 * before it returns. A child whose allocation fails is left out with its
 * subtree. */
void expand_image_tree(const source_params* params, work_area* work, image_tree_node* node,
                       const vector_node* listener, int32_t min_order, int32_t max_order);

/* 1 when the reflection path from the source through the faces of node's
 * branch to the listener point exists (every reflection point inside its
 * face, the receiver in front of every face, no occluding face across any
 * leg), else 0. */
int32_t image_path_valid(const source_params* params, const image_tree_node* node,
                         const vector_node* listener);

/* Puts a new list entry for node (order, a copy of its position, its face
 * path with the first reflection first) at the head of work->vsrc_list,
 * unless its order is below min_order. An entry that cannot be had in full
 * is left out and nothing of it is kept. */
void vsrc_from_node(work_area* work, const image_tree_node* node, int32_t min_order);

#endif
