#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "engine/hrtf/crc32.h"
#include "engine/room/room_hash.h"
#include "engine/room/room_hash_bytes.h"
#include "engine/room/vsrc_list.h"
#include "platform/regular_file.h"

#define MINIMUM_SIZE (ROOM_HASH_HEADER_SIZE + 4)

static int64_t count_faces(const face* faces)
{
    int64_t n = 0;
    for (const face* f = faces; f; f = f->next)
        ++n;
    return n;
}

static int64_t count_vertices(const face* f)
{
    int64_t n = 0;
    for (const vector_node* v = f->vertices; v; v = v->next)
        ++n;
    return n;
}

static int32_t same_point(const uint8_t* stored, const vector_node* p)
{
    /* exact: a not-a-number never equals */
    return room_hash_get_f64(stored) == p->x && room_hash_get_f64(stored + 8) == p->y &&
           room_hash_get_f64(stored + 16) == p->z;
}

/* The faces of the settings against FANP and FL1P, in list order. Every
 * stored vertex read lies below `limit` (the trailer's offset). */
static int32_t faces_match(const face* faces, int64_t face_count, int64_t vertex_start,
                           const uint8_t* data, int64_t limit)
{
    if (ROOM_HASH_HEADER_SIZE + 2 * face_count > limit)
        return 0;
    int64_t at = vertex_start;
    int64_t i = 0;
    for (const face* f = faces; f; f = f->next, ++i) {
        const uint16_t entry = room_hash_get_u16(data + ROOM_HASH_HEADER_SIZE + 2 * i);
        if (count_vertices(f) != (entry & 0x7fff))
            return 0;
        if (f->occluding && !(entry & 0x8000))
            return 0;
        for (const vector_node* v = f->vertices; v; v = v->next) {
            if (at + 24 > limit || !same_point(data + at, v))
                return 0;
            at += 24;
        }
    }
    return 1;
}

/* The kept entries (orders early .. support - 1) in the reverse of the
 * file's order, each path holding its stored indices reversed; null with
 * *failed set when memory runs out (nothing of it is kept then). */
static image_tree_node* build_entries(const source_params* params, face* const* table,
                                      const uint8_t* orders, int64_t count,
                                      const uint8_t* positions, const uint8_t* indices,
                                      int32_t* failed)
{
    image_tree_node* list = NULL;
    *failed = 0;
    for (int64_t j = 0; j < count; ++j) {
        const int32_t o = orders[j];
        const uint8_t* path = indices;
        indices += o;
        if (o < params->early_order_limit || o >= params->support_order_limit)
            continue;
        image_tree_node* entry = (image_tree_node*)calloc(1, sizeof(image_tree_node));
        vector_node* position = (vector_node*)calloc(1, sizeof(vector_node));
        if (!entry || !position) {
            free(entry);
            free(position);
            *failed = 1;
            free_vsrc_entries(list);
            return NULL;
        }
        entry->order = o;
        entry->valid = 1;
        entry->position = position;
        position->x = room_hash_get_f64(positions + 24 * j);
        position->y = room_hash_get_f64(positions + 24 * j + 8);
        position->z = room_hash_get_f64(positions + 24 * j + 16);
        entry->next = list;
        list = entry;
        for (int32_t k = 0; k < o; ++k) {
            path_node* step = (path_node*)malloc(sizeof(path_node));
            if (!step) {
                *failed = 1;
                free_vsrc_entries(list);
                return NULL;
            }
            step->face = table[path[k]];
            step->next = entry->face_path;
            entry->face_path = step;
        }
    }
    return list;
}

int32_t match_room_hash(const source_params* params, work_area* work, const vector_node* source,
                        const vector_node* listener, const uint8_t* data, int64_t size)
{
    if (!data || size < MINIMUM_SIZE)
        return 0;
    if (size > INT32_MAX)
        return 0;
    const int64_t limit = size - 4;
    if (compute_crc32(data, (int32_t)limit) != room_hash_get_u32(data + limit))
        return 0;

    const int64_t face_count = count_faces(params->faces);
    const int64_t stored_faces = room_hash_get_u16(data + 12);
    const int64_t stored_sources = room_hash_get_u16(data + 14);
    int32_t match = memcmp(data, ROOM_HASH_MAGIC, 8) == 0;
    match &= stored_faces == face_count;
    match &=
        (int32_t)room_hash_get_u16(data + 10) * ROOM_HASH_LENGTH_UNIT >= params->response_length;
    match &= (int32_t)data[8] == work->coordinate_mode;
    match &= (int32_t)data[9] >= params->support_order_limit;
    match &= same_point(data + 16, source);
    if (match && !same_point(data + 40, listener))
        puts("*** piecewise-planar room hash load: caution: listener position mismatch ***");

    const int64_t orders_at = ROOM_HASH_HEADER_SIZE + 2 * face_count;
    const int64_t vertices_at = orders_at + stored_sources;
    if (!match || !faces_match(params->faces, face_count, vertices_at, data, limit))
        return 0;

    /* the sizes of the remaining sections, all within the first size - 4 bytes */
    if (orders_at + stored_sources > limit)
        return 0;
    int64_t vertex_total = 0;
    for (const face* f = params->faces; f; f = f->next)
        vertex_total += count_vertices(f);
    int64_t index_total = 0;
    for (int64_t j = 0; j < stored_sources; ++j)
        index_total += data[orders_at + j];
    const int64_t positions_at = vertices_at + 24 * vertex_total;
    const int64_t indices_at = positions_at + 24 * stored_sources;
    const int64_t expected = indices_at + index_total + 4;
    if (size < expected)
        return 0;
    for (int64_t k = 0; k < index_total; ++k)
        if (data[indices_at + k] >= face_count)
            return 0;
    if (size > expected)
        puts("*** piecewise-planar room hash load: caution: content past EOF (ignored) ***");

    face** table = NULL;
    if (face_count > 0) {
        table = (face**)malloc(sizeof(face*) * (size_t)face_count);
        if (!table)
            return 0;
        int64_t i = 0;
        for (face* f = params->faces; f; f = f->next)
            table[i++] = f;
    }
    int32_t failed = 0;
    image_tree_node* list = build_entries(params, table, data + orders_at, stored_sources,
                                          data + positions_at, data + indices_at, &failed);
    free(table);
    if (failed)
        return 0;
    /* the entries of an earlier file (or render) are released, not dropped */
    free_vsrc_list(work);
    work->vsrc_list = list;
    return 1;
}

/* Reads up to `size` bytes; the count actually read. */
static int64_t read_whole(int fd, uint8_t* buffer, int64_t size)
{
    int64_t done = 0;
    while (done < size) {
        const ssize_t n = read(fd, buffer + done, (size_t)(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

int32_t load_room_hash(const source_params* params, work_area* work, const vector_node* source,
                       const vector_node* listener, const char* file_name)
{
    if (!file_name)
        return 0;
    char* folder = room_hash_folder();
    if (!folder)
        return 0;
    /* sized from its parts: the folder can be of any length */
    const size_t path_size = strlen(folder) + 1 + strlen(file_name) + 1;
    char* path = (char*)malloc(path_size);
    if (!path) {
        free(folder);
        return 0;
    }
    snprintf(path, path_size, "%s/%s", folder, file_name);
    free(folder);

    /* only a regular file is a room hash: a folder, a device or a FIFO (one
     * that no writer feeds would hold the render for ever) does not match */
    int fd = platform_open_regular_file(path);
    off_t end = -1;
    if (fd >= 0) {
        end = lseek(fd, 0, SEEK_END);
        close(fd);
    }
    /* a size beyond the i32 range is refused before anything is obtained */
    if (fd < 0 || end < 0 || end > INT32_MAX) {
        free(path);
        return 0;
    }
    const int64_t size = (int64_t)end;
    uint8_t* buffer = (uint8_t*)malloc(size > 0 ? (size_t)size : 1);
    int64_t count = -1;
    if (buffer) {
        fd = platform_open_regular_file(path);
        if (fd >= 0) {
            count = read_whole(fd, buffer, size);
            close(fd);
        }
    }
    free(path);
    int32_t result = 0;
    /* only a file read whole is checked at all */
    if (buffer && count == size)
        result = match_room_hash(params, work, source, listener, buffer, size);
    free(buffer);
    return result;
}
