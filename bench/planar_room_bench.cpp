// Set-up render of piecewise-planar rooms: the support part (orders 1 to
// `order`) of one source, found by the image-tree search or read from a
// matching room-hash file, beside the box room's walk of the same shoebox.
// 48 kHz, L = 49152 (a whole number of 2048-sample units, so that a stored
// room hash matches its own settings), HRIRs of 256 samples.
//
// Counters: tree_nodes is the number of image-tree nodes the search makes
// (the root included), vsrcs the number of virtual sources rendered.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/common/physical_constants.h"
#include "engine/hrtf/random_generator.h"
#include "engine/room/planar_faces.h"
#include "engine/room/planar_room.h"
#include "engine/room/room_response.h"
#include "engine/room/vector_ops.h"
#include "engine/room/vsrc_list.h"
#include "tests/support/planar_rooms.h"
#include "tests/support/scratch_folder.h"
#include "tools/hrtf_grid.h"
#include "vellamore3d/engine.h"

namespace {

// Times render_room_response on a hand-filled work area. BM_SetUpRender makes a BenchRoom for one
// room kind and highest order, counts its virtual sources and tree nodes outside the timed loop,
// then calls render_support once per iteration. For a file case it first saves the searched list
// and moves the result into the scratch hash folder, which must be done before the loop starts.
// The rooms share one lazily built HRIR set, and standard output is redirected while saving and
// rendering.
constexpr int kRate = 48000;
constexpr int kBlock = 1024;
constexpr int kResponse = 49152;
constexpr int kHrirLength = 256;

// A data set of 1106 directions (7.5 degree steps) with decaying noise HRIRs.
hrtf_data* bench_set()
{
    // Built on the first call and kept until the program exits, so later rooms get the same
    // pointer and set-up cost is paid once.
    static hrtf_data set;
    static bool made = false;
    if (made)
        return &set;
    std::vector<double> elevations, azimuths;
    for (double el = -90.0; el <= 90.0; el += 7.5) {
        // At a pole every azimuth is the same direction, so the ring stops after one entry: 23
        // rings of 48 plus 2 poles gives 1106.
        const bool pole = std::fabs(std::fabs(el) - 90.0) < 1e-9;
        for (double az = 0.0; az < 360.0; az += 7.5) {
            elevations.push_back(el);
            azimuths.push_back(az);
            if (pole)
                break;
        }
    }
    const int n = static_cast<int>(elevations.size());
    std::memset(&set, 0, sizeof set);
    set.owns_memory = 1;
    set.direction_count = n;
    set.sample_rate = kRate;
    set.hrir_length = kHrirLength;
    set.cell_candidates = 3;
    set.elevations = static_cast<double*>(std::malloc(sizeof(double) * n));
    set.azimuths = static_cast<double*>(std::malloc(sizeof(double) * n));
    set.hrir_left = static_cast<float**>(std::malloc(sizeof(float*) * n));
    set.hrir_right = static_cast<float**>(std::malloc(sizeof(float*) * n));
    uint32_t lcg = 12345;
    for (int i = 0; i < n; ++i) {
        set.elevations[i] = elevations[i];
        set.azimuths[i] = azimuths[i];
        set.hrir_left[i] = static_cast<float*>(std::malloc(sizeof(float) * kHrirLength));
        set.hrir_right[i] = static_cast<float*>(std::malloc(sizeof(float) * kHrirLength));
        for (int t = 0; t < kHrirLength; ++t) {
            const float decay = std::exp(-6.0f * t / kHrirLength);
            // The unsigned product wraps modulo 2^32 by design. The upper 24 bits fit a float
            // exactly; scaled by 2^-24 and shifted they lie in [-0.5, 0.5). The fixed start value
            // makes the set the same in every run.
            lcg = lcg * 1664525u + 1013904223u;
            set.hrir_left[i][t] = ((lcg >> 8) * (1.0f / 16777216.0f) - 0.5f) * decay;
            lcg = lcg * 1664525u + 1013904223u;
            set.hrir_right[i][t] = ((lcg >> 8) * (1.0f / 16777216.0f) - 0.5f) * decay;
        }
    }
    const std::vector<int16_t> grid = vm3d_tools::build_direction_grid(elevations, azimuths, 3);
    set.direction_grid = static_cast<int16_t*>(std::malloc(sizeof(int16_t) * grid.size()));
    std::memcpy(set.direction_grid, grid.data(), sizeof(int16_t) * grid.size());
    set.head_radius = 0.0875;
    set.magic = HRTF_DATA_MAGIC;
    made = true;
    return &set;
}

// Draws the work area's generator has made since its restart from the seed.
int64_t draws_since_restart(const work_area* w)
{
    // Replays a second generator from the same seed until both its state and last output match the
    // work area's. The comparison comes before the draw, so a generator that was only restarted
    // gives 0; no match within ten million steps gives -1.
    random_generator g;
    g.state = static_cast<int32_t>(w->random_seed);
    random_next(&g.last_output, &g.state, g.table, 1);
    for (int64_t n = 0; n < 10000000; ++n) {
        if (g.state == w->state && g.last_output == w->last_output)
            return n;
        random_next(&g.last_output, &g.state, g.table, 0);
    }
    return -1;
}

// The values double as the first benchmark argument and are cast back in BM_SetUpRender, so they
// must stay in step with the registered cases.
enum Room { kBox = 0, kShoebox = 1, kLRoom = 2 };

// Owns everything one case renders with. The face list is a member because params.faces refers to
// it; the destructor body cleans up the work area before the members are destroyed.
struct BenchRoom {
    source_params params;
    work_area work;
    vm3d_test::FaceList faces;
    bool ok = false;

    BenchRoom(Room room, int highest_order)
    {
        source_params& p = params;
        std::memset(&p, 0, sizeof p);
        p.block_length = kBlock;
        p.early_order_limit = 1;
        // The limit is exclusive. For highest order 1 it is 2: the root (order 0) is expanded and
        // its images (order 1) are not.
        p.support_order_limit = highest_order + 1;
        p.max_order = 8;
        p.response_length = kResponse;
        p.room_mode = 1;
        p.path_jitter = 1;
        p.coordinate_mode = 2;
        p.distance_softening = 0.25;
        p.min_distance = 1.0;
        p.audible_range = 100.0;
        p.crossfade_length = 128;
        geometry_block& g = p.geometry;
        g.room_size[0] = 8.0, g.room_size[1] = 5.0, g.room_size[2] = 3.0;
        g.source_position[0] = 0.75, g.source_position[1] = -1.0, g.source_position[2] = 0.2;
        g.listener_position[0] = -1.2, g.listener_position[1] = 0.6;
        g.listener_position[2] = -0.3;
        for (auto& wall : p.wall_reflection)
            for (double& f : wall)
                f = 0.8;
        for (double& o : p.order_gain)
            o = 1.0;
        // The same 0.8 as wall_reflection above, so the box and the shoebox made of faces have
        // equal walls and their times can be compared.
        const double factors[6] = {0.8, 0.8, 0.8, 0.8, 0.8, 0.8};
        if (room == kShoebox) {
            vm3d_test::add_shoebox(faces, g.room_size, factors);
        } else if (room == kLRoom) {
            vm3d_test::add_l_room(faces, 0.8);
            g.source_position[0] = 1.0, g.source_position[1] = -1.5;
            g.listener_position[0] = -1.5, g.listener_position[1] = 1.0;
        }
        p.faces = faces.head();
        std::memset(&work, 0, sizeof work);
        ok = _luengine_prepare_work_area(&p, &work, bench_set(), nullptr) == ENGINE_SUCCESS;
        if (ok) {
            *work.current_geometry = p.geometry;
            work.coordinate_mode = p.coordinate_mode;
            // The cast keeps the division from truncating: 49152 / 48000 is 1.024 s of travel,
            // where integers would give 1. tree_nodes prunes with this length.
            work.max_path_length = (static_cast<double>(kResponse) / kRate) * SPEED_OF_SOUND;
        }
    }
    ~BenchRoom()
    {
        if (ok)
            _luengine_cleanup_work_area(&params, &work);
    }
    // The caller's side of the set-up render, then the render.
    void render_support()
    {
        // Every iteration starts from the same cleared state. This clearing runs inside the timed
        // loop, so it is part of the reported time.
        std::memset(work.response_left, 0, sizeof(float) * kResponse);
        std::memset(work.response_right, 0, sizeof(float) * kResponse);
        std::memset(work.visited, 0, static_cast<size_t>(work.bitmap_bytes));
        work.response_extent = 0;
        work.direct_distance = -1.0;
        work.walls_flat = 0;
        render_room_response(&params, &work, bench_set(), nullptr, 1);
    }
    vector_node source() const
    {
        const double* s = params.geometry.source_position;
        return vector_node{s[0], s[1], s[2], 1, nullptr};
    }
    vector_node listener() const
    {
        const double* l = params.geometry.listener_position;
        return vector_node{l[0], l[1], l[2], 1, nullptr};
    }
    // Virtual sources of the support part, from a search of the tree.
    int64_t search_vsrcs()
    {
        const vector_node s = source();
        // The list hangs on the work area, so it is counted through its next links and released
        // again before any render.
        build_vsrc_list(&params, &work, &s, params.early_order_limit, params.support_order_limit);
        int64_t n = 0;
        for (const image_tree_node* e = work.vsrc_list; e; e = e->next)
            ++n;
        free_vsrc_list(&work);
        return n;
    }
    // Nodes the tree search makes, counted by the same growth rule.
    int64_t tree_nodes(const vector_node& position, int order) const
    {
        // Counts this node, then recurses into each image that is near enough to the listener.
        // With six faces and highest order 1 the result is at most 1 + 6 = 7; with order 2 at most
        // 1 + 6 + 36 = 43.
        int64_t n = 1;
        if (order + 1 >= params.support_order_limit)
            return n;
        const vector_node l = listener();
        for (const face* f = params.faces; f; f = f->next) {
            vector_node* image = mirror_across_face(&position, f);
            // No image for this face: there is nothing to count or free.
            if (!image)
                continue;
            vector_node to_listener;
            vec_sub_v(&to_listener, image, &l);
            // An image at or beyond the longest path is dropped with its whole subtree.
            if (vec_length(&to_listener) < work.max_path_length)
                n += tree_nodes(*image, order + 1);
            // Freed only after the recursion, which reads the image by reference.
            std::free(image);
        }
        return n;
    }
};

// Silences standard output (the room-hash hit line) while it lives.
class QuietStdout {
public:
    QuietStdout()
    {
        // Text already buffered must reach the real output before descriptor 1 is switched.
        std::fflush(stdout);
        saved_ = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            close(null);
        }
    }
    ~QuietStdout()
    {
        // Flushed while descriptor 1 still points at /dev/null; after the restore the silenced
        // text would appear on the real output.
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, 1);
            close(saved_);
        }
    }

private:
    int saved_ = -1;
};

void BM_SetUpRender(benchmark::State& state)
{
    const Room room = static_cast<Room>(state.range(0));
    const int order = static_cast<int>(state.range(1));
    const bool from_file = state.range(2) != 0;
    // Declared before the room, so the folder outlives it and stays in place for all renders.
    vm3d_test::ScratchFolder scratch;  // an empty room-hash folder, or one matching file
    BenchRoom r(room, order);
    if (!r.ok || !scratch.ok()) {
        state.SkipWithError("preparation failed");
        return;
    }
    int64_t vsrcs = 0, nodes = 0;
    // The box has no faces to search; its source count is taken after the loop instead.
    if (room != kBox) {
        vsrcs = r.search_vsrcs();
        nodes = r.tree_nodes(r.source(), 0);
    }
    if (from_file) {
        const vector_node s = r.source();
        build_vsrc_list(&r.params, &r.work, &s, 1, r.params.support_order_limit);
        QuietStdout quiet;
        const bool saved = save_chain(&r.params, &r.work, &s) == 0;
        free_vsrc_list(&r.work);
        // The rename is tried only after a successful save, and a nonzero result from it means
        // failure. The saved file is picked up by its relative name.
        if (!saved || std::rename("0000.vcn", (scratch.hash_folder() + "/room.vcn").c_str())) {
            state.SkipWithError("no room-hash file");
            return;
        }
        // A render from the file makes no tree nodes; vsrcs keeps the count from the search.
        nodes = 0;
    }
    {
        // Placed around the loop, not in it, so redirecting is not timed, and closed before the
        // results are reported.
        QuietStdout quiet;
        for (auto _ : state) {
            r.render_support();
            benchmark::DoNotOptimize(r.work.response_left);
        }
    }
    if (room == kBox)
        vsrcs = draws_since_restart(&r.work);  // one draw per rendered virtual source
    state.counters["tree_nodes"] = static_cast<double>(nodes);
    state.counters["vsrcs"] = static_cast<double>(vsrcs);
    state.counters["extent"] = r.work.response_extent;
}
// The arguments are room, highest order and file flag, as read by state.range(0) to (2). The
// products give 12 + 12 + 6 = 30 cases; the box is registered only without a file.
BENCHMARK(BM_SetUpRender)
    ->ArgNames({"room", "order", "file"})
    ->ArgsProduct({{kBox, kShoebox}, {1, 2, 3, 4, 5, 6}, {0}})
    ->ArgsProduct({{kShoebox, kLRoom}, {1, 2, 3, 4, 5, 6}, {1}})
    ->ArgsProduct({{kLRoom}, {1, 2, 3, 4, 5, 6}, {0}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
