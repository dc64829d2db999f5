/*
 * Checks the room-hash writer and reader against each other and against byte offsets computed
 * independently in the tests. The fixture builds a six-face box, searches its virtual sources,
 * saves them to 0000.vcn in the working folder and hands the bytes back. Tests then alter the
 * bytes or the settings, place the result in the hash folder and load it by name, through the
 * folder search, or through a render. A list with a marker entry shows whether a refused load left
 * the work area alone. Faces, parameters and work area are shared fixture state, so a test that
 * changes them affects its later saves and loads.
 */
#include "engine/room/room_hash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/room/planar_room.h"
#include "engine/room/room_response.h"
#include "engine/room/vsrc_list.h"
#include "tests/support/fifo_watchdog.h"
#include "tests/support/leak_check.h"
#include "tests/support/planar_rooms.h"
#include "tests/support/room_fixture.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_params.h"

namespace {

using Bytes = std::vector<uint8_t>;
using vm3d_test::FaceList;
using vm3d_test::ScratchFolder;

// Compared with the captured output character for character, so the wording and the newline must
// stay equal to what the loader prints.
const char kListenerCaution[] =
    "*** piecewise-planar room hash load: caution: listener position mismatch ***\n";
const char kPastEnd[] =
    "*** piecewise-planar room hash load: caution: content past EOF (ignored) ***\n";

// CRC-32 of IEEE 802.3, bit by bit.
uint32_t reference_crc(const uint8_t* p, size_t n)
{
    // Starts from all ones and returns the complement, so an empty input gives 0. In the inner
    // loop, 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise, which applies the
    // polynomial without a branch.
    uint32_t crc = 0xffffffffu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Reads the low byte first: bytes 0x18 0x00 give 24. The caller must make sure that at + 1 lies
// inside the vector, as nothing is checked here.
uint16_t u16_at(const Bytes& b, size_t at)
{
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

double f64_at(const Bytes& b, size_t at)
{
    double v;
    // Copying the bytes avoids a misaligned read: the doubles in the file start at offsets such as
    // 76 + V, which need not be multiples of 8.
    std::memcpy(&v, b.data() + at, 8);  // the test host is little-endian
    return v;
}

void put_f64(Bytes& b, size_t at, double v)
{
    std::memcpy(b.data() + at, &v, 8);
}

// Rewrites the trailer over everything before it.
void fix_crc(Bytes& b)
{
    // Needs at least 4 bytes, since b.size() - 4 would wrap around below that. The checksum covers
    // everything but the last 4 bytes, which are then overwritten low byte first.
    const uint32_t crc = reference_crc(b.data(), b.size() - 4);
    for (int i = 0; i < 4; ++i)
        b[b.size() - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
}

// A copy of one list node that outlives free_vsrc_list. Positions are copied by value, but the
// path still points at faces of the room, so an Entry must not be used after those faces are gone.
struct Entry {
    int order;
    double position[3];
    std::vector<const face*> path;
};

// Keeps the list order, head first, and the order of the steps in each path. An empty list gives
// an empty vector.
std::vector<Entry> entries_of(const work_area* w)
{
    std::vector<Entry> out;
    for (const image_tree_node* e = w->vsrc_list; e; e = e->next) {
        Entry entry{e->order, {e->position->x, e->position->y, e->position->z}, {}};
        for (const path_node* s = e->face_path; s; s = s->next)
            entry.path.push_back(s->face);
        out.push_back(entry);
    }
    return out;
}

// Offsets of the sections of a file for F faces of `vertices` vertices in
// all, V sources and `indices` face indices.
struct Layout {
    // Start offsets of, in file order: the u16 vertex count per face, the order byte per source,
    // the vertices, the source positions and the face index bytes. size includes the 4-byte
    // trailer.
    size_t fanp, vall, fl1p, vs1p, flec, size;
};
// A point takes 24 bytes (three doubles) and a face index one byte. For the box, with 6 faces and
// 24 vertices, vall is 64 + 12 = 76, fl1p is 76 + V, vs1p is 652 + V, flec is 652 + 25V and size
// is 656 + 25V + indices.
Layout layout_of(size_t f, size_t vertices, size_t v, size_t indices)
{
    Layout l;
    l.fanp = 64;
    l.vall = 64 + 2 * f;
    l.fl1p = l.vall + v;
    l.vs1p = l.fl1p + 24 * vertices;
    l.flec = l.vs1p + 24 * v;
    l.size = l.flec + indices + 4;
    return l;
}

class RoomHash : public testing::Test {
protected:
    // kL is exactly 24 x 2048, so the response length survives the file's units of 2048 samples
    // without loss, and a file saved with it matches the same settings.
    static constexpr int kL = 49152, kRate = 48000, kHrir = 16;
    RoomHash() : set_(vm3d_test::impulse_set(kHrir, kRate)), area_(kL, kHrir, 8)
    {
        const double room[3] = {8.0, 5.0, 3.0}, source[3] = {1.0, 0.5, -0.2},
                     listener[3] = {-1.5, -0.5, 0.3};
        // The 1 and 6 are the early and support order limits. The range is half open, so the
        // searched list holds orders 1 to 5.
        params_ = vm3d_test::box_room_params(kL, room, source, listener, 1, 6, 8);
        const double factors[6] = {0.9, 0.85, 0.8, 0.75, 0.7, 0.65};
        vm3d_test::add_shoebox(faces_, room, factors);
        // One occluding face among reflecting ones lets the tests see the flag bit in the file and
        // try both kinds of mismatch.
        faces_.at(2)->occluding = 1;
        params_.faces = faces_.head();
        // A nonzero offset makes the effective listener y -0.5 + 0.125 = -0.375, so a writer that
        // stored the bare position would be noticed.
        params_.geometry.listener_offset[1] = 0.125;
    }
    // Runs before the members are destroyed, so the faces that the list's paths point at still
    // exist while it is freed.
    ~RoomHash() override { free_vsrc_list(area_.get()); }

    // Reads the fixture's params_, not the settings handed to save(). A test that saves for
    // another source position has to put that geometry into params_ first, as entry_point_params()
    // does.
    vector_node source() const
    {
        const double* s = params_.geometry.source_position;
        return vector_node{s[0], s[1], s[2], 1, nullptr};
    }
    // Unlike source(), takes the settings to read, and returns the position with the offset added.
    // The loader is given this sum.
    vector_node listener(const source_params& p) const
    {
        const double* l = p.geometry.listener_position;
        const double* o = p.geometry.listener_offset;
        return vector_node{l[0] + o[0], l[1] + o[1], l[2] + o[2], 1, nullptr};
    }
    // Searches the list of the set-up orders of p and saves it; the file's
    // bytes (empty when nothing was written) and the list saved.
    Bytes save(const source_params& p, std::vector<Entry>* saved = nullptr)
    {
        work_area* w = area_.get();
        area_.geometry() = p.geometry;
        w->coordinate_mode = p.coordinate_mode;
        // The list depends on the response length through this bound: 49152 / 48000 = 1.024 s,
        // times 343 gives 351.232.
        w->max_path_length = (static_cast<double>(p.response_length) / kRate) * 343.0;
        const vector_node s = source();
        build_vsrc_list(&p, w, &s, p.early_order_limit, p.support_order_limit);
        // Taken before save_chain and before the list is freed, so it records exactly what the
        // writer was given.
        if (saved)
            *saved = entries_of(w);
        // A file left from before could otherwise be read back as the result of this save. The
        // relative name works because the tests run with the scratch work folder as current
        // directory, the same folder that is read below.
        std::remove("0000.vcn");
        testing::internal::CaptureStdout();
        const int32_t rc = save_chain(&p, w, &s);
        // Checks here are EXPECT, as gtest's ASSERT macros return without a value and cannot be
        // used in a function that returns one. Callers therefore check the size of the result
        // themselves.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        free_vsrc_list(w);
        EXPECT_EQ(rc, 0);
        const Bytes bytes = ScratchFolder::read(scratch_.work() + "/0000.vcn");
        std::remove("0000.vcn");
        return bytes;
    }
    // Places bytes in the room-hash folder as `name`.
    void place(const std::string& name, const Bytes& bytes)
    {
        ScratchFolder::write(scratch_.hash_folder() + "/" + name, bytes);
    }
    // Settings of a source in the planar room for the entry points, with the
    // hash of its set-up render (listener offset and orientation zeroed)
    // placed as `name`.
    source_params entry_point_params(const std::string& name)
    {
        source_params p = vm3d_test::default_room_params(256, kL);
        p.faces = faces_.head();
        p.early_order_limit = 2;
        p.support_order_limit = 4;
        p.max_order = 8;
        source_params saved_for = p;
        std::memset(saved_for.geometry.listener_offset, 0,
                    sizeof saved_for.geometry.listener_offset);
        // save() takes the source point from params_ through source(), so params_ must carry this
        // geometry before the call. The change stays in place, and later loads with params_ use
        // it.
        params_.geometry = saved_for.geometry;  // the points save() writes
        place(name, save(saved_for));
        return p;
    }
    // A list of one entry standing for what an earlier render left.
    void plant_sentinel()
    {
        // calloc leaves next and face_path null, so the list ends after this node. Order 99 lies
        // above the order limits used for loads here, so a loaded entry cannot be mistaken for it.
        image_tree_node* e = static_cast<image_tree_node*>(calloc(1, sizeof(image_tree_node)));
        e->order = 99;
        e->position = static_cast<vector_node*>(calloc(1, sizeof(vector_node)));
        // The old list goes first, as overwriting the head pointer would leak it.
        free_vsrc_list(area_.get());
        area_.get()->vsrc_list = e;
    }
    bool sentinel_in_place()
    {
        // The check on next also notices a loader that appended entries behind the marker instead
        // of leaving the list alone.
        const image_tree_node* e = area_.get()->vsrc_list;
        return e && e->order == 99 && !e->next;
    }
    // load_room_hash of `name` with p; its answer and what it printed.
    int32_t load(const source_params& p, const std::string& name, std::string* out)
    {
        area_.get()->coordinate_mode = p.coordinate_mode;
        // Built from p rather than by source(), so that a test which moves the source in its own
        // copy of the settings is really loading with the moved point.
        const vector_node s{p.geometry.source_position[0], p.geometry.source_position[1],
                            p.geometry.source_position[2], 1, nullptr};
        const vector_node l = listener(p);
        testing::internal::CaptureStdout();
        const int32_t rc = load_room_hash(&p, area_.get(), &s, &l, name.c_str());
        *out = testing::internal::GetCapturedStdout();
        return rc;
    }
    size_t vertex_total() const
    {
        // Counts the vertices of params_.faces, the room that was saved, which fixes where the
        // source positions begin in the file.
        size_t n = 0;
        for (const face* f = params_.faces; f; f = f->next)
            for (const vector_node* v = f->vertices; v; v = v->next)
                ++n;
        return n;
    }

    ScratchFolder scratch_;
    vm3d_test::TestHrtfSet set_;
    vm3d_test::HandWorkArea area_;
    source_params params_;
    FaceList faces_;
};

}  // namespace

TEST_F(RoomHash, WriterLayout)
{
    ASSERT_TRUE(scratch_.ok());
    std::vector<Entry> saved;
    const Bytes b = save(params_, &saved);
    ASSERT_FALSE(saved.empty());
    size_t indices = 0;
    // A path stores one index per reflection and the paths follow one another without separators,
    // so the sum of their lengths is the size of the index section.
    for (const Entry& e : saved)
        indices += e.path.size();
    const Layout l = layout_of(6, vertex_total(), saved.size(), indices);
    ASSERT_EQ(b.size(), l.size);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 8), "PPSLqmx0");
    EXPECT_EQ(b[8], 2);            // coordinate mode
    EXPECT_EQ(b[9], 6);            // support order limit
    EXPECT_EQ(u16_at(b, 10), 24);  // 49152 / 2048
    EXPECT_EQ(u16_at(b, 12), 6);
    EXPECT_EQ(u16_at(b, 14), saved.size());
    const vector_node s = source(), li = listener(params_);
    EXPECT_EQ(f64_at(b, 16), s.x);
    EXPECT_EQ(f64_at(b, 24), s.y);
    EXPECT_EQ(f64_at(b, 32), s.z);
    EXPECT_EQ(f64_at(b, 40), li.x);
    EXPECT_EQ(f64_at(b, 48), li.y);  // with the listener offset in mode 2
    EXPECT_EQ(f64_at(b, 56), li.z);
    size_t at = l.fl1p;
    for (size_t i = 0; i < 6; ++i) {
        const face* f = faces_.at(i);
        // The low 15 bits hold the vertex count and the top bit marks an occluding face: face 2
        // reads 0x8004, the others 4.
        EXPECT_EQ(u16_at(b, l.fanp + 2 * i), 4u | (i == 2 ? 0x8000u : 0u)) << "face " << i;
        // at is not reset between faces, because the vertices of all faces lie in one run.
        // Restarting it for each face would compare face 1 with the vertices of face 0.
        for (const vector_node* v = f->vertices; v; v = v->next, at += 24) {
            EXPECT_EQ(f64_at(b, at), v->x);
            EXPECT_EQ(f64_at(b, at + 8), v->y);
            EXPECT_EQ(f64_at(b, at + 16), v->z);
        }
    }
    // Runs on over the paths of successive sources. The number of indices that belong to a source
    // follows from its order alone.
    size_t flec = l.flec;
    for (size_t j = 0; j < saved.size(); ++j) {
        EXPECT_EQ(b[l.vall + j], saved[j].order);  // list order, head first
        for (int a = 0; a < 3; ++a)
            EXPECT_EQ(f64_at(b, l.vs1p + 24 * j + 8 * a), saved[j].position[a]);
        for (const face* f : saved[j].path) {
            // Checked first, and fatally, since the index is used to look up a face in the next
            // statement.
            ASSERT_LT(b[flec], 6);
            EXPECT_EQ(faces_.at(b[flec]), f);
            ++flec;
        }
    }
    // The top byte is widened to unsigned before the shift, because a value of 0x80 or more
    // shifted by 24 would not fit in an int.
    const uint32_t stored = b[l.size - 4] | (b[l.size - 3] << 8) | (b[l.size - 2] << 16) |
                            (static_cast<uint32_t>(b[l.size - 1]) << 24);
    EXPECT_EQ(stored, reference_crc(b.data(), b.size() - 4));
}

TEST_F(RoomHash, ResponseLengthFieldRoundsDown)
{
    struct Case {
        int32_t saved_length, field;
        // A file answers 1 when its field times 2048 is at least the length asked for. With 24
        // stored, 49152 and 48128 match, while 49153 is one sample too long and is refused.
        std::vector<std::pair<int32_t, int32_t>> loads;  // length, answer
    };
    // 48128 / 2048 = 23.5 stores 23: 23 x 2048 = 47104 < 48128, so the file
    // does not match the settings it was saved from
    const Case cases[] = {
        {48128, 23, {{48128, 0}, {47104, 1}, {2048, 1}}},
        {49152, 24, {{49152, 1}, {49153, 0}, {48128, 1}}},
    };
    for (const Case& c : cases) {
        source_params p = params_;
        p.response_length = c.saved_length;
        // Saved while p still has the length of the case. The loop below changes the length in the
        // same p, so only the loading side sees the other values.
        const Bytes b = save(p);
        ASSERT_GT(b.size(), 12u);
        EXPECT_EQ(u16_at(b, 10), c.field);
        place("length.vcn", b);
        for (const auto& load_case : c.loads) {
            p.response_length = load_case.first;
            std::string out;
            EXPECT_EQ(load(p, "length.vcn", &out), load_case.second)
                << "saved " << c.saved_length << ", loaded with " << load_case.first;
        }
    }
}

TEST_F(RoomHash, MatchingRules)
{
    std::vector<Entry> saved;
    const Bytes base = save(params_, &saved);
    size_t indices = 0, first_third = 0;
    for (size_t j = 0; j < saved.size(); ++j) {
        if (saved[j].order == 3 && first_third == 0)
            first_third = j;
        indices += saved[j].path.size();
    }
    const Layout l = layout_of(6, vertex_total(), saved.size(), indices);
    ASSERT_EQ(base.size(), l.size);
    // One alteration of the settings, the file or neither, with the expected answer and output.
    // The order range is half open: min 3 and max 6 keep orders 3, 4 and 5. For refused cases the
    // range is not looked at.
    struct Case {
        const char* name;
        std::function<void(source_params&)> settings;
        std::function<void(Bytes&)> file;
        bool fix;  // rewrite the trailer after changing the file
        int32_t match;
        std::string printed;
        int min_order, max_order;  // of the entries loaded
    };
    // Files reaching higher orders than needed are accepted, lower ones refused. The source must
    // agree to the last bit, while a different listener gives only a caution. The occluding flag
    // may differ in one direction: a face stored as occluding may reflect in the room, but not the
    // reverse. Valid face indices are 0 to 5, so 6 is refused. Raising the first order by 1 makes
    // the paths claim one index more than the file holds. A 67-byte file is one short of 64 header
    // bytes plus the trailer.
    const Case cases[] = {
        {"as saved", nullptr, nullptr, false, 1, "", 1, 6},
        {"a lower order limit", [](source_params& p) { p.support_order_limit = 5; }, nullptr, false,
         1, "", 1, 5},
        {"early 3, support 6", [](source_params& p) { p.early_order_limit = 3; }, nullptr, false, 1,
         "", 3, 6},
        {"a higher order limit", [](source_params& p) { p.support_order_limit = 7; }, nullptr,
         false, 0, "", 0, 0},
        {"another coordinate mode", [](source_params& p) { p.coordinate_mode = 0; }, nullptr, false,
         0, "", 0, 0},
        {"the last bit of the source's x",
         [](source_params& p) {
             // nextafter moves x by the smallest step a double allows, which shows that the
             // comparison has no tolerance.
             p.geometry.source_position[0] = std::nextafter(p.geometry.source_position[0], 2.0);
         },
         nullptr, false, 0, "", 0, 0},
        {"the listener elsewhere", [](source_params& p) { p.geometry.listener_position[2] += 0.5; },
         nullptr, false, 1, kListenerCaution, 1, 6},
        {"one trailing byte", nullptr, [](Bytes& b) { b.insert(b.end() - 4, 0x5a); }, true, 1,
         kPastEnd, 1, 6},
        {"one byte missing", nullptr, [](Bytes& b) { b.erase(b.end() - 5); }, true, 0, "", 0, 0},
        {"a wrong trailer", nullptr, [](Bytes& b) { b.back() ^= 1; }, false, 0, "", 0, 0},
        {"a wrong magic", nullptr, [](Bytes& b) { b[7] = '1'; }, true, 0, "", 0, 0},
        {"a vertex moved", nullptr, [&](Bytes& b) { put_f64(b, l.fl1p + 24 * 5, 1.0); }, true, 0,
         "", 0, 0},
        {"a face fewer", [&](source_params& p) { p.faces = faces_.at(1); }, nullptr, false, 0, "",
         0, 0},
        {"a reflecting face stored as occluding", nullptr, [&](Bytes& b) { b[l.fanp + 1] |= 0x80; },
         true, 1, "", 1, 6},
        {"the occluding face stored as reflecting", nullptr,
         [&](Bytes& b) { b[l.fanp + 2 * 2 + 1] &= 0x7f; }, true, 0, "", 0, 0},
        {"a face index of F", nullptr, [&](Bytes& b) { b[l.flec] = 6; }, true, 0, "", 0, 0},
        {"an order raised past the end", nullptr, [&](Bytes& b) { b[l.vall] += 1; }, true, 0, "", 0,
         0},
        {"a face count of 0", nullptr, [&](Bytes& b) { b[12] = 0; }, true, 0, "", 0, 0},
        {"shorter than a header", nullptr, [](Bytes& b) { b.resize(67); }, true, 0, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        source_params p = params_;
        // An entry of nullptr makes an empty std::function, which tests as false and leaves the
        // settings or the file as saved.
        if (c.settings)
            c.settings(p);
        Bytes b = base;
        if (c.file)
            c.file(b);
        // With a correct trailer over the altered bytes, a refusal comes from the rule under test
        // and not from the checksum. The wrong-trailer case leaves this out on purpose.
        if (c.fix)
            fix_crc(b);
        place("rules.vcn", b);
        // Planted anew for each case, so that a refusal is seen to leave the list alone and a
        // match to replace it.
        plant_sentinel();
        std::string out;
        EXPECT_EQ(load(p, "rules.vcn", &out), c.match);
        EXPECT_EQ(out, c.printed);
        if (!c.match) {
            EXPECT_TRUE(sentinel_in_place());
            continue;
        }
        // the kept entries, in the reverse of the file's order
        std::vector<Entry> expected;
        // Inserting at the front reverses the file's order, as the reader returns the entries.
        // Saved orders 1, 2, 3 loaded with limits 2 and 6 would give 3, 2.
        for (const Entry& e : saved)
            if (e.order >= c.min_order && e.order < c.max_order)
                expected.insert(expected.begin(), e);
        const std::vector<Entry> loaded = entries_of(area_.get());
        ASSERT_EQ(loaded.size(), expected.size());
        for (size_t j = 0; j < loaded.size(); ++j) {
            EXPECT_EQ(loaded[j].order, expected[j].order);
            for (int a = 0; a < 3; ++a)
                EXPECT_EQ(loaded[j].position[a], expected[j].position[a]);
            // the stored path comes back reversed
            std::vector<const face*> reversed(expected[j].path.rbegin(), expected[j].path.rend());
            EXPECT_EQ(loaded[j].path, reversed);
        }
        for (const image_tree_node* e = area_.get()->vsrc_list; e; e = e->next) {
            EXPECT_EQ(e->valid, 1);
            EXPECT_EQ(e->position->flag, 0u);
        }
    }
    // The last case leaves its marker list in the work area, which has to go before leaks are
    // counted.
    free_vsrc_list(area_.get());
    EXPECT_TRUE(vm3d_test::nothing_leaked());
}

TEST_F(RoomHash, StoredPathReadsBackReversed)
{
    std::vector<Entry> saved;
    Bytes b = save(params_, &saved);
    // target starts at saved.size(), meaning not found yet. When the first order-3 entry turns up,
    // indices still holds the lengths of the paths before it, which is where its own begins: after
    // orders 1 and 2 it would be 3.
    size_t indices = 0, at = 0, target = saved.size();
    for (size_t j = 0; j < saved.size(); ++j) {
        if (target == saved.size() && saved[j].order == 3) {
            target = j;
            at = indices;
        }
        indices += saved[j].path.size();
    }
    ASSERT_LT(target, saved.size());
    const Layout l = layout_of(6, vertex_total(), saved.size(), indices);
    // An order-3 entry owns exactly three index bytes, so replacing them leaves the following
    // paths where they were. Three different faces make a reversal visible, which a path such as
    // 0, 1, 0 would hide.
    b[l.flec + at] = 0, b[l.flec + at + 1] = 1, b[l.flec + at + 2] = 2;
    fix_crc(b);
    place("path.vcn", b);
    std::string out;
    ASSERT_EQ(load(params_, "path.vcn", &out), 1);
    // the entry j-th in the file is (V-1-j)-th among the kept entries
    const std::vector<Entry> loaded = entries_of(area_.get());
    // Holds because the loading limits equal the saved ones, so no entry is dropped. With 10
    // entries and target 4 it is index 5.
    const Entry& e = loaded[saved.size() - 1 - target];
    EXPECT_EQ(e.path, (std::vector<const face*>{faces_.at(2), faces_.at(1), faces_.at(0)}));
}

TEST_F(RoomHash, FolderSearchTakesTheLastMatchingFile)
{
    std::vector<Entry> saved;
    const Bytes base = save(params_, &saved);
    Bytes moved = base;
    // The index count only moves flec and size, neither of which is used here, so 0 does for it.
    const Layout l = layout_of(6, vertex_total(), saved.size(), 0);
    put_f64(moved, l.vs1p, 123.5);  // the first stored source's x
    fix_crc(moved);
    Bytes other = base;
    other[8] = 0;  // another coordinate mode
    fix_crc(other);
    place("a.vcn", base);
    place("b.vcn", moved);
    place("c.vcn", other);
    place("d.vcnx", base);
    place("e.txt", base);

    const vector_node s = source(), li = listener(params_);
    // find_room_hash is called directly here, without load(), so the coordinate mode in the work
    // area is the one save() set.
    plant_sentinel();
    testing::internal::CaptureStdout();
    EXPECT_EQ(find_room_hash(&params_, area_.get(), &s, &li), 1);
    // The output shows that a.vcn is loaded before b.vcn, that c.vcn is refused without a message,
    // and that names not ending in .vcn are passed over.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "+++ hash match found, hash a.vcn loaded +++\n"
              "+++ hash match found, hash b.vcn loaded +++\n");
    const std::vector<Entry> loaded = entries_of(area_.get());
    // One list's worth of entries: the second match replaces the first instead of adding to it.
    ASSERT_EQ(loaded.size(), saved.size());
    // The first stored source comes out last, since loading reverses the order. The value 123.5
    // exists in b.vcn alone, so this shows which file won.
    EXPECT_EQ(loaded.back().position[0], 123.5);

    // nothing matching, an empty folder, no folder at all: 0, the list untouched
    plant_sentinel();
    std::remove((scratch_.hash_folder() + "/a.vcn").c_str());
    std::remove((scratch_.hash_folder() + "/b.vcn").c_str());
    EXPECT_EQ(find_room_hash(&params_, area_.get(), &s, &li), 0);
    std::remove((scratch_.hash_folder() + "/c.vcn").c_str());
    EXPECT_EQ(find_room_hash(&params_, area_.get(), &s, &li), 0);
    setenv("XDG_DATA_HOME", (scratch_.root() + "/nowhere").c_str(), 1);
    EXPECT_EQ(find_room_hash(&params_, area_.get(), &s, &li), 0);
    EXPECT_TRUE(sentinel_in_place());
}

TEST_F(RoomHash, FoldersOfAnyLength)
{
    const Bytes b = save(params_);
    // a data folder far longer than a fixed buffer would hold, and the
    // fallback to $HOME/.local/share
    std::string deep = scratch_.root();
    // Six levels of 61 characters add 366 to the path. mkdir creates one level at a time, so each
    // has to be made before the next.
    for (int i = 0; i < 6; ++i) {
        deep += "/" + std::string(60, static_cast<char>('a' + i));
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    const std::string share = deep + "/.local/share";
    ASSERT_EQ(mkdir((deep + "/.local").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(share.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((share + "/LuEngine").c_str(), 0755), 0);
    // 204 characters in all, within the usual limit of 255 for a single file name.
    const std::string name = std::string(200, 'n') + ".vcn";
    ScratchFolder::write(share + "/LuEngine/" + name, b);
    const char* home = std::getenv("HOME");
    // Copied, because the setenv call below may invalidate the string that getenv returned.
    // Afterwards home serves only to tell whether the variable was set.
    const std::string saved_home = home ? home : "";
    const vector_node s = source(), li = listener(params_);
    struct Case {
        const char* name;
        bool use_xdg;
    };
    // Both settings lead to the same file: directly through share, or from deep with /.local/share
    // appended.
    for (const Case& c : {Case{"XDG_DATA_HOME", true}, Case{"HOME", false}}) {
        SCOPED_TRACE(c.name);
        if (c.use_xdg) {
            setenv("XDG_DATA_HOME", share.c_str(), 1);
        } else {
            // XDG_DATA_HOME takes precedence when set, so it has to go for HOME to be consulted.
            unsetenv("XDG_DATA_HOME");
            setenv("HOME", deep.c_str(), 1);
        }
        testing::internal::CaptureStdout();
        EXPECT_EQ(find_room_hash(&params_, area_.get(), &s, &li), 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "+++ hash match found, hash " + name + " loaded +++\n");
    }
    if (home)
        setenv("HOME", saved_home.c_str(), 1);
}

TEST_F(RoomHash, SetUpRenderLoadsTheFileAndPerBlockRendersSearch)
{
    const Bytes b = save(params_);
    // Puts back the state that a render may change, so that successive renders start alike, and
    // returns what was printed. It captures by reference, so later changes to params_ take effect.
    // A support argument of 1 is the set-up render, 0 a per-block one.
    auto render = [&](int32_t support) {
        area_.geometry() = params_.geometry;
        area_.get()->coordinate_mode = 2;
        area_.get()->walls_flat = 0;
        area_.clear_for_render();
        testing::internal::CaptureStdout();
        render_room_response(&params_, area_.get(), set_.get(), nullptr, support);
        return testing::internal::GetCapturedStdout();
    };
    std::vector<float> searched(kL);
    // Rendered before the file is placed, so this response comes from the search and serves as the
    // reference.
    EXPECT_EQ(render(1), "");
    // Copied out, as the next render overwrites the response in the work area.
    for (int n = 0; n < kL; ++n)
        searched[n] = area_.left(n);
    const int32_t extent = area_.get()->response_extent;

    place("room.vcn", b);
    EXPECT_EQ(render(1), "+++ hash match found, hash room.vcn loaded +++\n");
    EXPECT_EQ(area_.get()->vsrc_list, nullptr);
    EXPECT_EQ(area_.get()->response_extent, extent);
    // the same virtual sources (without jitter the order does not count)
    for (int n = 0; n < kL; ++n)
        ASSERT_NEAR(area_.left(n), searched[n], 1e-6) << "sample " << n;
    params_.early_order_limit = 2;
    // room.vcn is still in the folder, so empty output means it was not loaded.
    EXPECT_EQ(render(0), "");  // per-block renders never read the files
    EXPECT_GE(area_.get()->direct_distance, 0.0);
}

TEST_F(RoomHash, RepeatedSetUpsWithTwoMatchingFilesLoseNothing)
{
    const Bytes b = save(params_);
    place("first.vcn", b);
    place("second.vcn", b);
    // Checked before the rounds so that a leak from saving is not put down to the renders.
    ASSERT_TRUE(vm3d_test::nothing_leaked());
    // In each round the list from the first file is replaced by that of the second and then used
    // up by the render. Losing either would show in the leak check after the loop.
    for (int round = 0; round < 4; ++round) {
        area_.geometry() = params_.geometry;
        area_.clear_for_render();
        testing::internal::CaptureStdout();
        render_room_response(&params_, area_.get(), set_.get(), nullptr, 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "+++ hash match found, hash first.vcn loaded +++\n"
                  "+++ hash match found, hash second.vcn loaded +++\n");
    }
    EXPECT_EQ(area_.get()->vsrc_list, nullptr);
    EXPECT_TRUE(vm3d_test::nothing_leaked());
}

TEST_F(RoomHash, ReaderSweepOverTruncationsAndFlippedBytes)
{
    source_params p = params_;
    p.support_order_limit = 3;  // a small file: orders 1 and 2
    const Bytes base = save(p);
    ASSERT_GT(base.size(), 68u);
    const vector_node s = source(), li = listener(p);
    // Runs the reader on raw bytes without going through the folder. For accepted content it
    // checks that the orders lie within the limits and that each path step points at a face of
    // this room.
    auto try_content = [&](const Bytes& content) {
        // an allocation of exactly the content's size, so any read past it is seen
        std::unique_ptr<uint8_t[]> exact(new uint8_t[content.size() + 1]);
        // data() of an empty vector may be null, which memcpy must not be given even for a length
        // of 0.
        if (!content.empty())
            std::memcpy(exact.get(), content.data(), content.size());
        testing::internal::CaptureStdout();
        const int32_t rc = match_room_hash(&p, area_.get(), &s, &li, exact.get(),
                                           static_cast<int64_t>(content.size()));
        testing::internal::GetCapturedStdout();
        for (const image_tree_node* e = area_.get()->vsrc_list; rc && e; e = e->next) {
            EXPECT_TRUE(e->order >= p.early_order_limit && e->order < p.support_order_limit);
            for (const path_node* step = e->face_path; step; step = step->next) {
                bool known = false;
                for (const face* f = p.faces; f; f = f->next)
                    known |= f == step->face;
                EXPECT_TRUE(known);
            }
        }
        // Each trial starts from an empty list, so entries of one content cannot be taken for
        // those of the next.
        free_vsrc_list(area_.get());
        return rc;
    };
    int loaded = 0;
    for (size_t n = 0; n < base.size(); ++n) {
        Bytes cut(base.begin(), base.begin() + n);
        // A valid trailer on the shortened bytes makes the reader find the missing content itself,
        // not just a bad checksum. Below 4 bytes there is no room for a trailer.
        if (n >= 4)
            fix_crc(cut);
        EXPECT_EQ(try_content(cut), 0) << "truncated to " << n;
    }
    for (size_t i = 0; i < base.size(); ++i) {
        // The masks flip the lowest bit, the highest bit and the whole byte.
        for (uint8_t mask : {0x01, 0x80, 0xff}) {
            Bytes flipped = base;
            flipped[i] ^= mask;
            loaded += try_content(flipped);  // the trailer refuses it
            // Flips in the last 4 bytes are left out here, as recomputing the trailer would simply
            // restore the saved file.
            if (i < base.size() - 4) {
                fix_crc(flipped);
                loaded += try_content(flipped);
            }
        }
    }
    // Guards against a sweep in which nothing is accepted and the checks on loaded entries would
    // never run.
    EXPECT_GT(loaded, 0);  // flips of stored positions still load
    EXPECT_EQ(try_content(base), 1);
}

TEST_F(RoomHash, WriterRefusals)
{
    ASSERT_TRUE(scratch_.ok());
    // a list of one first-order entry across face 0
    auto entry = [](int order, face* f) {
        image_tree_node* e = static_cast<image_tree_node*>(calloc(1, sizeof(image_tree_node)));
        e->order = order;
        e->position = static_cast<vector_node*>(calloc(1, sizeof(vector_node)));
        if (f) {
            e->face_path = static_cast<path_node*>(calloc(1, sizeof(path_node)));
            e->face_path->face = f;
        }
        return e;
    };
    // many supplies face counts beyond the format's limits, and lone a face that belongs to no
    // room.
    FaceList many, lone;
    for (int i = 0; i < 65536; ++i)
        many.add({}, {0, 0, 1}, 0.0, 0);
    vm3d_test::add_rectangle(lone, 0, 1.0, 1, -1, 1, -1, 1, 0);
    struct Case {
        const char* name;
        std::function<void(source_params&, work_area&)> set;
        // An empty text stands for success: the expected answer is then 0, otherwise -1.
        std::string printed;
        // Whether something named 0000.vcn exists afterwards. Refusals over limits and empty input
        // come before the output is created. A bad path is noticed later, so a file stays behind.
        bool file_left;
    };
    const Case cases[] = {
        {"order limit 192", [](source_params& p, work_area&) { p.support_order_limit = 192; },
         "file format limination has just kicked in! (T)\n", false},
        {"no faces", [](source_params& p, work_area&) { p.faces = nullptr; },
         "zero face count in save chain, aborting save\n", false},
        {"no virtual sources", [](source_params&, work_area& w) { free_vsrc_list(&w); },
         "zero vsrc count in save chain, aborting save\n", false},
        {"65536 faces", [&](source_params& p, work_area&) { p.faces = many.head(); },
         "file format limitations has just kicked in! (F)\n", false},
        {"65536 virtual sources",
         [&](source_params&, work_area& w) {
             // Starts at 1 because the list already holds one entry: 1 + 65535 = 65536, one more
             // than a u16 can count.
             for (int i = 1; i < 65536; ++i) {
                 image_tree_node* e = entry(0, nullptr);
                 e->next = w.vsrc_list;
                 w.vsrc_list = e;
             }
         },
         "file format limitations has just kicked in! (S)\n", false},
        {"a path through face 256",
         [&](source_params& p, work_area& w) {
             p.faces = many.head();
             many.at(65535)->next = nullptr;
             // Cutting the list to 301 faces keeps it under the face count limit, so the writer
             // gets as far as the path. Index 256 is the first that does not fit in a byte.
             many.at(300)->next = nullptr;  // 301 faces
             w.vsrc_list->face_path->face = many.at(256);
         },
         "file format limitations has just kicked in! (I)\n", false},
        {"a face not in the room",
         [&](source_params&, work_area& w) { w.vsrc_list->face_path->face = lone.head(); },
         "save chain: face search failure\n", true},
        {"an order unlike the path", [](source_params&, work_area& w) { w.vsrc_list->order = 2; },
         "save chain: internal tree inconsistency detected\n", true},
        {"an order-1 entry without a path",
         [](source_params&, work_area& w) {
             // Freed before the pointer is cleared, or the leak check at the end of the test would
             // report it.
             free(w.vsrc_list->face_path);
             w.vsrc_list->face_path = nullptr;
         },
         "save chain: internal tree inconsistency detected\n", true},
        {"the output cannot be created",
         [](source_params&, work_area&) { mkdir("0000.vcn", 0755); },
         "*** save chain: unable to open output file\n", true},
        {"order limit 191", [](source_params& p, work_area&) { p.support_order_limit = 191; }, "",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        source_params p = params_;
        work_area* w = area_.get();
        free_vsrc_list(w);
        // Every case starts from the same valid list, so the one change made by set is what the
        // writer objects to.
        w->vsrc_list = entry(1, faces_.at(0));
        c.set(p, *w);
        const vector_node s = source();
        testing::internal::CaptureStdout();
        const int32_t rc = save_chain(&p, w, &s);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(rc, c.printed.empty() ? 0 : -1);
        struct stat st;
        EXPECT_EQ(stat("0000.vcn", &st) == 0, c.file_left);
        if (S_ISDIR(st.st_mode))
            rmdir("0000.vcn");
        else
            std::remove("0000.vcn");
        // Joins the list again after the case that cut it behind face 300, so that each case finds
        // all 65536 faces.
        many.at(300)->next = many.at(301);
        many.at(65535)->next = nullptr;
    }
    free_vsrc_list(area_.get());
    EXPECT_TRUE(vm3d_test::nothing_leaked());
}

TEST_F(RoomHash, FilesTooLargeOrReadShortAreRefused)
{
    const vector_node s = source(), li = listener(params_);
    plant_sentinel();
    // a (sparse) file beyond the i32 range is refused before anything is read
    const std::string huge = scratch_.hash_folder() + "/huge.vcn";
    ScratchFolder::write(huge, {});
    // 2^31 + 68 = 2147483716 exceeds the largest i32, 2147483647. truncate extends the file
    // without writing its content, so the test needs hardly any disk space.
    ASSERT_EQ(truncate(huge.c_str(), (1LL << 31) + 68), 0);
    std::string out;
    EXPECT_EQ(load(params_, "huge.vcn", &out), 0);
    // a folder of a matching name is no file
    ASSERT_EQ(mkdir((scratch_.hash_folder() + "/folder.vcn").c_str(), 0755), 0);
    EXPECT_EQ(load(params_, "folder.vcn", &out), 0);
    // a file that reads shorter than its size (a system file standing in)
    const char* shortened = "/sys/devices/system/cpu/online";
    // Skipped where this system file is not readable. The link gives it a name ending in .vcn
    // inside the hash folder.
    if (access(shortened, R_OK) == 0 &&
        symlink(shortened, (scratch_.hash_folder() + "/short.vcn").c_str()) == 0) {
        EXPECT_EQ(load(params_, "short.vcn", &out), 0);
    }
    // The folder search meets the same entries as the loads by name, and the marker planted at the
    // start must outlast all of these calls.
    EXPECT_EQ(find_room_hash(&params_, area_.get(), &s, &li), 0);
    EXPECT_TRUE(sentinel_in_place());
}

TEST_F(RoomHash, EntryPointSetUpReadsTheFileAndBlocksDoNot)
{
    // a prepared work area driven through the entry points; the set-up
    // render (listener offset and orientation zeroed) finds the file
    vm3d_test::TestHrtfSet hrtf(vm3d_test::regular_set(15.0, 15.0, 32, kRate, 3));
    source_params p = entry_point_params("room.vcn");

    work_area work;
    // The work area starts zeroed, so its pointers are null before it is prepared.
    std::memset(&work, 0, sizeof work);
    ASSERT_EQ(_luengine_prepare_work_area(&p, &work, hrtf.get(), nullptr), ENGINE_SUCCESS);
    testing::internal::CaptureStdout();
    // The file was saved for orders 2 and 3 with the listener offset zeroed, the state in which
    // the set-up render looks for it.
    EXPECT_EQ(_luengine_setup_source(&p, &work, hrtf.get()), ENGINE_SUCCESS);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "+++ hash match found, hash room.vcn loaded +++\n");
    EXPECT_GT(work.support_extent, 0);
    // 256 samples, the block length passed to default_room_params in entry_point_params().
    std::vector<float> in(256, 0.25f), left(256), right(256);
    testing::internal::CaptureStdout();
    for (int block = 0; block < 3; ++block) {
        // The order within a block is input, then support, then output. The capture spans all
        // three blocks, so a file loaded in any of them would show up as text.
        EXPECT_EQ(_luengine_submit_idata(&p, &work, in.data()), ENGINE_SUCCESS);
        EXPECT_EQ(_luengine_produce_support(&p, &work), ENGINE_SUCCESS);
        EXPECT_EQ(
            _luengine_produce_odata(&p, &work, hrtf.get(), nullptr, left.data(), right.data()),
            ENGINE_SUCCESS);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(work.vsrc_list, nullptr);
    EXPECT_EQ(_luengine_cleanup_work_area(&p, &work), ENGINE_SUCCESS);
}

TEST_F(RoomHash, FifosInTheFolderAreSkippedAtSetUp)
{
    // the set-up of the entry-point test above, with "x.vcn" a FIFO (or a link
    // to one) that sorts before the matching "z.vcn"
    vm3d_test::TestHrtfSet hrtf(vm3d_test::regular_set(15.0, 15.0, 32, kRate, 3));
    source_params p = entry_point_params("z.vcn");

    const std::string named = scratch_.hash_folder() + "/x.vcn";
    // Outside the hash folder, so the search meets this FIFO only through the link, where the type
    // of the link itself would not reveal it.
    const std::string elsewhere = scratch_.root() + "/pipe";
    struct Case {
        const char* name;
        std::string fifo;
        bool linked;
    };
    const Case cases[] = {{"a FIFO", named, false}, {"a link to a FIFO", elsewhere, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(mkfifo(c.fifo.c_str(), 0600), 0);
        if (c.linked) {
            ASSERT_EQ(symlink(c.fifo.c_str(), named.c_str()), 0);
        }
        work_area work;
        std::memset(&work, 0, sizeof work);
        ASSERT_EQ(_luengine_prepare_work_area(&p, &work, hrtf.get(), nullptr), ENGINE_SUCCESS);
        int32_t rc = -1;
        std::string printed;
        // Opening a FIFO for reading normally waits for a writer, and none exists here. The output
        // is captured inside the callback and kept in printed so it can be compared afterwards.
        EXPECT_FALSE(vm3d_test::blocks_on_fifos({c.fifo}, [&] {
            testing::internal::CaptureStdout();
            rc = _luengine_setup_source(&p, &work, hrtf.get());
            printed = testing::internal::GetCapturedStdout();
        })) << "waited on the FIFO";
        EXPECT_EQ(rc, ENGINE_SUCCESS);
        // x.vcn sorts first, so a message for z.vcn shows that the search went on past the FIFO.
        EXPECT_EQ(printed, "+++ hash match found, hash z.vcn loaded +++\n");
        EXPECT_GT(work.support_extent, 0);
        EXPECT_EQ(_luengine_cleanup_work_area(&p, &work), ENGINE_SUCCESS);

        // read alone it does not match, and the list is left as it was
        plant_sentinel();
        std::string out;
        EXPECT_FALSE(vm3d_test::blocks_on_fifos({c.fifo}, [&] {
            // params_ holds the geometry that z.vcn was saved for, set by entry_point_params(), so
            // the refusal is not due to a different source position.
            rc = load(params_, "x.vcn", &out);
        })) << "waited on the FIFO";
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(out, "");
        EXPECT_TRUE(sentinel_in_place());
        // The link has to go before the next use of the name. In the unlinked case both names are
        // the same path, and the second remove finds nothing to do.
        std::remove(named.c_str());
        std::remove(c.fifo.c_str());
    }
}
