#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "engine/hrtf/crc32.h"
#include "engine/room/room_hash.h"
#include "engine/room/room_hash_bytes.h"

/* A stored path names a face by one byte. */
#define MAX_STORED_FACES 256
/* The order limit is stored in one byte; limits from here on are refused. */
#define MAX_ORDER_LIMIT 192

/* Position of f in the face list, or -1 when it is not in it. */
static int64_t face_index(const face* faces, const face* f)
{
    int64_t i = 0;
    for (const face* g = faces; g; g = g->next, ++i)
        if (g == f)
            return i;
    return -1;
}

static int64_t count_path(const path_node* path)
{
    int64_t n = 0;
    for (; path; path = path->next)
        ++n;
    return n;
}

/* 1 when all n bytes went out. */
static int32_t write_all(int fd, const uint8_t* data, int64_t n)
{
    while (n > 0) {
        const ssize_t done = write(fd, data, (size_t)n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return 0;
        data += done;
        n -= done;
    }
    return 1;
}

/* Writes one section of the image; prints `failure` when it falls short. */
static int32_t write_section(int fd, const uint8_t* data, int64_t n, const char* failure)
{
    if (write_all(fd, data, n))
        return 1;
    puts(failure);
    return 0;
}

static void put_point(uint8_t* p, double x, double y, double z)
{
    room_hash_put_f64(p, x);
    room_hash_put_f64(p + 8, y);
    room_hash_put_f64(p + 16, z);
}

/* Offsets of a file's sections, from the counts of faces, vertices,
 * sources and path indices. */
typedef struct chain_layout {
    int64_t orders_at;
    int64_t vertices_at;
    int64_t positions_at;
    int64_t indices_at;
    int64_t size;
    int64_t vertex_total;
} chain_layout;

static chain_layout layout_chain(const source_params* params, const work_area* work,
                                 int64_t face_count, int64_t source_count)
{
    chain_layout layout;
    layout.vertex_total = 0;
    for (const face* f = params->faces; f; f = f->next)
        for (const vector_node* v = f->vertices; v; v = v->next)
            ++layout.vertex_total;
    int64_t index_total = 0;
    for (const image_tree_node* e = work->vsrc_list; e; e = e->next)
        index_total += count_path(e->face_path);
    layout.orders_at = ROOM_HASH_HEADER_SIZE + 2 * face_count;
    layout.vertices_at = layout.orders_at + source_count;
    layout.positions_at = layout.vertices_at + 24 * layout.vertex_total;
    layout.indices_at = layout.positions_at + 24 * source_count;
    layout.size = layout.indices_at + index_total + 4;
    return layout;
}

/* Header: magic, coordinate mode, order bound, response length in units,
 * the counts, the source and the listener. */
static void put_header(uint8_t* image, const source_params* params, const work_area* work,
                       const vector_node* source, int64_t face_count, int64_t source_count)
{
    const geometry_block* geometry = work->current_geometry;
    double listener[3];
    for (int i = 0; i < 3; ++i) {
        listener[i] = geometry->listener_position[i];
        if (work->coordinate_mode == 2)
            listener[i] += geometry->listener_offset[i];
    }
    memcpy(image, ROOM_HASH_MAGIC, 8);
    image[8] = (uint8_t)work->coordinate_mode;
    image[9] = (uint8_t)params->support_order_limit;
    room_hash_put_u16(image + 10, (uint16_t)(params->response_length / ROOM_HASH_LENGTH_UNIT));
    room_hash_put_u16(image + 12, (uint16_t)face_count);
    room_hash_put_u16(image + 14, (uint16_t)source_count);
    put_point(image + 16, source->x, source->y, source->z);
    put_point(image + 40, listener[0], listener[1], listener[2]);
}

/* Per face its vertex count (top bit: occluding) and its vertices; per
 * virtual source its order and position. */
static void put_faces_and_sources(uint8_t* image, const chain_layout* layout,
                                  const source_params* params, const work_area* work)
{
    int64_t i = 0, at = layout->vertices_at;
    for (const face* f = params->faces; f; f = f->next, ++i) {
        uint16_t entry = 0;
        for (const vector_node* v = f->vertices; v; v = v->next, at += 24) {
            ++entry;
            put_point(image + at, v->x, v->y, v->z);
        }
        if (f->occluding)
            entry |= 0x8000;
        room_hash_put_u16(image + ROOM_HASH_HEADER_SIZE + 2 * i, entry);
    }
    int64_t j = 0;
    for (const image_tree_node* e = work->vsrc_list; e; e = e->next, ++j) {
        image[layout->orders_at + j] = (uint8_t)e->order;
        put_point(image + layout->positions_at + 24 * j, e->position->x, e->position->y,
                  e->position->z);
    }
}

/* Each virtual source's face path as face indices, written source by
 * source. 0 on a failure, which has been printed. */
static int32_t write_paths(int fd, uint8_t* image, const chain_layout* layout,
                           const source_params* params, const work_area* work)
{
    int64_t at = layout->indices_at;
    for (const image_tree_node* e = work->vsrc_list; e; e = e->next) {
        const int64_t first = at;
        for (const path_node* step = e->face_path; step; step = step->next) {
            const int64_t index = face_index(params->faces, step->face);
            if (index < 0) {
                puts("save chain: face search failure");
                return 0;
            }
            image[at++] = (uint8_t)index;
        }
        if (at - first != e->order) {
            puts("save chain: internal tree inconsistency detected");
            return 0;
        }
        if (!write_section(fd, image + first, at - first,
                           "save chain: unable to write output file (FLEC)"))
            return 0;
    }
    return 1;
}

/* Builds the whole file image in memory and writes it section by section,
 * so that the trailer's CRC-32 covers exactly what went out. */
static int32_t write_chain(const source_params* params, const work_area* work,
                           const vector_node* source, int fd, int64_t face_count,
                           int64_t source_count)
{
    const chain_layout layout = layout_chain(params, work, face_count, source_count);
    uint8_t* image = (uint8_t*)calloc((size_t)layout.size, 1);
    if (!image) {
        puts("*** save chain: malloc failure");
        return -1;
    }
    put_header(image, params, work, source, face_count, source_count);
    put_faces_and_sources(image, &layout, params, work);

    int32_t result = -1;
    if (write_section(fd, image, ROOM_HASH_HEADER_SIZE,
                      "*** save chain: unable to write output file (header)") &&
        write_section(fd, image + ROOM_HASH_HEADER_SIZE, 2 * face_count,
                      "*** save chain: unable to write output file (FANP)") &&
        write_section(fd, image + layout.orders_at, source_count,
                      "*** save chain: unable to write output file (VALL)") &&
        write_section(fd, image + layout.vertices_at, 24 * layout.vertex_total,
                      "*** save chain: unable to write output file (FL1P)") &&
        write_section(fd, image + layout.positions_at, 24 * source_count,
                      "*** save chain: unable to write output file (VS1P)") &&
        write_paths(fd, image, &layout, params, work)) {
        room_hash_put_u32(image + layout.size - 4,
                          compute_crc32(image, (int32_t)(layout.size - 4)));
        if (write_section(fd, image + layout.size - 4, 4,
                          "*** save chain: unable to write output file (CRC)"))
            result = 0;
    }
    free(image);
    return result;
}

int32_t save_chain(const source_params* params, const work_area* work, const vector_node* source)
{
    int64_t face_count = 0, source_count = 0;
    for (const face* f = params->faces; f; f = f->next)
        ++face_count;
    for (const image_tree_node* e = work->vsrc_list; e; e = e->next)
        ++source_count;

    if (params->support_order_limit >= MAX_ORDER_LIMIT) {
        puts("file format limination has just kicked in! (T)");
        return -1;
    }
    if (face_count == 0) {
        puts("zero face count in save chain, aborting save");
        return -1;
    }
    if (source_count == 0) {
        puts("zero vsrc count in save chain, aborting save");
        return -1;
    }
    if (face_count >= 65536) {
        puts("file format limitations has just kicked in! (F)");
        return -1;
    }
    if (source_count >= 65536) {
        puts("file format limitations has just kicked in! (S)");
        return -1;
    }
    /* a one-byte index cannot name a face beyond the first 256: such a room
     * is not saved at all, rather than saved with wrong paths */
    for (const image_tree_node* e = work->vsrc_list; e; e = e->next) {
        for (const path_node* step = e->face_path; step; step = step->next) {
            if (face_index(params->faces, step->face) >= MAX_STORED_FACES) {
                puts("file format limitations has just kicked in! (I)");
                return -1;
            }
        }
    }

    const int fd = open(ROOM_HASH_OUTPUT_NAME, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
        puts("*** save chain: unable to open output file");
        return -1;
    }
    const int32_t result = write_chain(params, work, source, fd, face_count, source_count);
    close(fd);
    return result;
}
