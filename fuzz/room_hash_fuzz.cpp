// The room-hash reader on any file content, for the shoebox room the seed
// files were saved for (an 8 x 5 x 3 m room of six faces, face 2 occluding,
// orders 1 and 2, L = 8192, coordinate mode 2).
//
// The reader refuses a file whose CRC-32 trailer does not match all bytes
// before it, which almost every mutation breaks. So the trailer of most
// inputs is set to the CRC of their bytes before the read, letting mutations
// reach the header, face and section checks past it; one input in 8, picked
// by a number drawn from all of its bytes (fuzz/costly_share.h), is read as
// it stands, so that the refusal stays covered.
//
// Built with -DVM3D_ROOM_HASH_SEEDS it is instead a program that writes
// the seed files with the engine's own writer into the current directory:
//   room_hash_seeds && mv *.vcn fuzz/corpus/room_hash/

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "engine/hrtf/crc32.h"
#include "engine/room/planar_room.h"
#include "engine/room/room_hash.h"
#include "engine/room/room_hash_bytes.h"
#include "engine/room/vsrc_list.h"
#include "fuzz/costly_share.h"
#include "tests/support/planar_rooms.h"

namespace {

struct FuzzRoom {
    vm3d_test::FaceList faces;
    source_params params;
    geometry_block geometry;
    work_area work;

    FuzzRoom()
    {
        memset(&params, 0, sizeof params);
        memset(&work, 0, sizeof work);
        const double room[3] = {8.0, 5.0, 3.0};
        const double factors[6] = {0.9, 0.85, 0.8, 0.75, 0.7, 0.65};
        vm3d_test::add_shoebox(faces, room, factors);
        faces.at(2)->occluding = 1;
        params.faces = faces.head();
        params.early_order_limit = 1;
        params.support_order_limit = 3;
        params.response_length = 8192;
        params.coordinate_mode = 2;
        const double source[3] = {1.0, 0.5, -0.2}, listener[3] = {-1.5, -0.5, 0.3};
        memset(&geometry, 0, sizeof geometry);
        for (int i = 0; i < 3; ++i) {
            geometry.room_size[i] = room[i];
            geometry.source_position[i] = source[i];
            geometry.listener_position[i] = listener[i];
        }
        params.geometry = geometry;
        work.coordinate_mode = 2;
        work.current_geometry = &geometry;
        work.max_path_length = 8192.0 / 48000.0 * 343.0;
    }
    vector_node source() const
    {
        const double* s = geometry.source_position;
        return vector_node{s[0], s[1], s[2], 1, nullptr};
    }
    vector_node listener() const
    {
        const double* l = geometry.listener_position;
        return vector_node{l[0], l[1], l[2], 1, nullptr};
    }
};

}  // namespace

#ifndef VM3D_ROOM_HASH_SEEDS

namespace {

// The share read as it stands, as bits of the input's draw.
constexpr unsigned kUnfixedShareBit = 0, kUnfixedShareBits = 3;
// The shortest file the reader looks at: its header and the trailer.
constexpr size_t kShortestFile = ROOM_HASH_HEADER_SIZE + 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzRoom room;
    const vector_node s = room.source(), l = room.listener();
    const bool unfixed =
        vm3d_fuzz::in_share(vm3d_fuzz::input_draw(data, size), kUnfixedShareBit, kUnfixedShareBits);
    if (unfixed || size < kShortestFile || size > size_t(INT32_MAX)) {
        match_room_hash(&room.params, &room.work, &s, &l, data, static_cast<int64_t>(size));
    } else {
        // A copy of exactly the input's size: the sanitizer still sees a
        // read past its end.
        std::vector<uint8_t> file(data, data + size);
        room_hash_put_u32(file.data() + size - 4,
                          compute_crc32(file.data(), static_cast<int32_t>(size - 4)));
        match_room_hash(&room.params, &room.work, &s, &l, file.data(), static_cast<int64_t>(size));
    }
    free_vsrc_list(&room.work);
    return 0;
}

#else

int main()
{
    struct Seed {
        const char* name;
        int32_t support_order_limit, response_length;
        double listener_shift;
    };
    const Seed seeds[] = {
        {"orders-1-2.vcn", 3, 8192, 0.0},
        {"orders-1-3.vcn", 4, 8192, 0.0},
        {"long-response.vcn", 3, 49152, 0.0},
        {"listener-moved.vcn", 3, 8192, 0.25},
    };
    for (const Seed& seed : seeds) {
        FuzzRoom room;
        room.params.support_order_limit = seed.support_order_limit;
        room.params.response_length = seed.response_length;
        room.geometry.listener_position[0] += seed.listener_shift;
        const vector_node s = room.source();
        build_vsrc_list(&room.params, &room.work, &s, 1, seed.support_order_limit);
        const int32_t rc = save_chain(&room.params, &room.work, &s);
        free_vsrc_list(&room.work);
        if (rc != 0 || rename("0000.vcn", seed.name) != 0)
            return 1;
    }
    return 0;
}

#endif
