#include "engine/room/image_tree.h"

#include <stdlib.h>

#include "engine/room/planar_faces.h"
#include "engine/room/vector_ops.h"
#include "engine/room/vsrc_list.h"

void expand_image_tree(const source_params* params, work_area* work, image_tree_node* node,
                       const vector_node* listener, int32_t min_order, int32_t max_order)
{
    if (node->order + 1 >= max_order)
        return;

    /* children, each put in front: the child of the last face comes first */
    for (face* f = params->faces; f; f = f->next) {
        vector_node* image = mirror_across_face(node->position, f);
        if (!image)
            continue; /* not strictly in front of f (or no memory) */
        vector_node to_listener;
        vec_sub_v(&to_listener, image, listener);
        if (!(vec_length(&to_listener) < work->max_path_length)) {
            free(image);
            continue;
        }
        image_tree_node* child = (image_tree_node*)calloc(1, sizeof(image_tree_node));
        if (!child) {
            free(image);
            continue;
        }
        child->order = node->order + 1;
        child->position = image;
        child->face = f;
        child->parent = node;
        child->next = node->first_child;
        node->first_child = child;
    }

    /* every child is accepted before any is searched further */
    for (image_tree_node* child = node->first_child; child; child = child->next) {
        child->valid = image_path_valid(params, child, listener);
        if (child->valid == 1 && min_order <= child->order)
            vsrc_from_node(work, child, min_order);
    }

    /* depth first; invalid children too, a blocked path can lead to valid
     * images further down */
    image_tree_node* child = node->first_child;
    node->first_child = NULL;
    while (child) {
        image_tree_node* next = child->next;
        expand_image_tree(params, work, child, listener, min_order, max_order);
        free(child->position);
        free(child);
        child = next;
    }
}

int32_t image_path_valid(const source_params* params, const image_tree_node* node,
                         const vector_node* listener)
{
    /* the receiver, mirrored across each face on the way back to the source */
    vector_node receiver = *listener;
    receiver.next = NULL;
    const face* previous = NULL;
    for (const image_tree_node* level = node; level; level = level->parent) {
        const vector_node* p = level->position;
        const face* f = level->face;
        if (f) {
            vector_node direction, reflection;
            vec_sub_v(&direction, p, &receiver); /* R - P */
            const double alpha = line_face_alpha(p, &direction, f);
            vec_scale_v(&reflection, &direction, alpha);
            vec_add_v(&reflection, p, &reflection);
            if (!point_in_face(&reflection, f))
                return 0;
        }
        if (segment_occluded(params, &receiver, p, f, previous))
            return 0;
        previous = f;
        if (!f)
            break;
        const double d = face_distance(&receiver, f);
        if (!(d > 0.0))
            return 0;
        receiver.x += 2.0 * d * f->normal->x;
        receiver.y += 2.0 * d * f->normal->y;
        receiver.z += 2.0 * d * f->normal->z;
    }
    return 1;
}

void vsrc_from_node(work_area* work, const image_tree_node* node, int32_t min_order)
{
    if (min_order > node->order)
        return;
    image_tree_node* entry = (image_tree_node*)calloc(1, sizeof(image_tree_node));
    if (!entry)
        return;
    entry->order = node->order;
    entry->position = vec_copy(node->position);
    if (!entry->position) {
        free_vsrc_entries(entry);
        return;
    }
    /* walking up from the last reflection, each face put in front: the path
     * starts with the first reflection */
    for (const image_tree_node* n = node; n && n->face; n = n->parent) {
        path_node* step = (path_node*)malloc(sizeof(path_node));
        if (!step) {
            free_vsrc_entries(entry);
            return;
        }
        step->face = n->face;
        step->next = entry->face_path;
        entry->face_path = step;
    }
    entry->next = work->vsrc_list;
    work->vsrc_list = entry;
}
