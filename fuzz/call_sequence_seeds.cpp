/*
 * Builds a table of named API sessions and saves each one as two input files for the call-sequence
 * target. Calls is a chained builder: a public method appends one op byte and then exactly the
 * argument bytes that the op's comment in call_sequence_ops.h lists, through the private op, put
 * and plain. Nothing in the bytes separates one call from the next, so a method that writes one
 * byte too few or too many shifts the meaning of everything after it. Once a session is complete,
 * place extends a copy of it until the draw over its bytes falls on the wanted side of the
 * long-HRIR share, and write_call_sequence_seeds saves that copy.
 */
#include "fuzz/call_sequence_seeds.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/call_sequence_ops.h"
#include "fuzz/costly_share.h"
#include "tools/hrtf_writer.h"

namespace vm3d_fuzz {

namespace {

using namespace call_sequence;

// Turns a value into the byte that pick() reads back as that value. Both parameters deduce T, so
// the value must have exactly the table's element type. The value must also be in the table: one
// that is not listed gives 0, which reads as the first entry, without any sign of failure.
template <typename T, size_t N>
uint8_t index_of(const T (&table)[N], T value)
{
    // The first match wins where a table repeats a value: 256 stands at 1 and 4 in kBlockLengths
    // and gives 1. The comparison is ==, so a NaN matches no entry and -0.0f gives the index of
    // 0.0f, which is 2 in kIds.
    for (size_t i = 0; i < N; ++i)
        if (table[i] == value)
            return uint8_t(i);
    return 0;
}

// Does for kFileNames what index_of does for the other tables, but compares the text, since == on
// const char* would compare addresses. "room48.hrtf" gives 1; a name that is not listed gives 0,
// the entry "set48.hrtf". The name itself must not be null.
uint8_t file_index(const char* name)
{
    // The table holds a null entry, which strcmp must not be given, hence the test before the
    // comparison.
    for (size_t i = 0; i < sizeof(kFileNames) / sizeof(kFileNames[0]); ++i)
        if (kFileNames[i] && std::strcmp(kFileNames[i], name) == 0)
            return uint8_t(i);
    return 0;
}

constexpr uint8_t kPlain = 96;      // plain_or_any gives the plain value exactly
// This byte and kZero lie in the range 192 to 199, so they are complete in one byte. From 200 on,
// the reader would take eight more bytes as part of the value.
constexpr uint8_t kDenormal = 197;  // plain_or_any gives 4.9e-324
constexpr uint8_t kZero = 198;      // plain_or_any gives 0.0

// Writes calls in the target's byte format, every value plain, every
// optional pointer present.
class Calls {
public:
    // The reference is into this object, so it must not outlive it, and a later append changes
    // what it shows.
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // Counts calls as the target reads them, not builder methods: make_ready adds three, and
    // convert and process add one per block.
    int calls() const { return calls_; }

    Calls& setup(uint32_t type, uint32_t block, uint32_t rate = 48000,
                 const char* file = "set48.hrtf")
    {
        // The four values are head, neck, torso and unit scale. The 0 between block and rate is
        // the log byte: 0 modulo 16 is not 1, so logging stays off. As an example, setup(3, 256)
        // gives 11 bytes: op 0, four times 96, type 3, block index 1, log 0, rate index 0, folder
        // 0, file index 0.
        return op(kSetup)
            .plain(4)
            .put(index_of(kEngineTypes, type))
            .put(index_of(kBlockLengths, block))
            .put(0)
            .put(index_of(kSampleRates, rate))
            .put(kDataFolder)
            .put(file_index(file));
    }
    Calls& init(uint32_t type, uint32_t block, uint32_t rate = 48000)
    {
        // The order differs from setup: the folder comes first, the block precedes the rate, and
        // the log byte follows it. The first 0 keeps the reserved text non-null, the second leaves
        // logging off, and the one value is the unit scale.
        return op(kInit)
            .put(kDataFolder)
            .put(index_of(kEngineTypes, type))
            .put(0)
            .put(index_of(kBlockLengths, block))
            .put(index_of(kSampleRates, rate))
            .put(0)
            .plain(1);
    }
    Calls& personalize_file(const char* file)
    {
        // The three values are head, torso and neck. The sessions call this, or
        // personalize_memory, between init and start, whereas setup carries its file name itself.
        return op(kPersonalizeFile).put(file_index(file)).plain(3);
    }
    Calls& personalize_memory(Image image)
    {
        // Image and ImageSize values are written as they stand, because these picks index the
        // enums directly and not a table.
        return op(kPersonalizeMemory).put(image).put(kWholeImage).plain(3);
    }
    Calls& start() { return op(kStart); }
    Calls& query_listener() { return op(kQueryListener); }
    // Only bit 0 is read: 1 hands over a caller block of the queried size, 0 passes null.
    Calls& start_listener(bool block) { return op(kStartListener).put(block ? 1 : 0); }
    Calls& is_running() { return op(kIsRunning); }
    // room_x: the first value's byte (the room's width).
    Calls& set_source(Tag tag, bool fast, int32_t order = 3, uint8_t room_x = kPlain)
    {
        // Thirteen values follow the tag: three for the room, six for the walls, the ignored one,
        // then the minimum distance, maximum distance and seconds. room_x is the first, so twelve
        // plain ones remain. Order 3 is written as its index in kOrders, 2, and the last 0 is the
        // overlap byte.
        return op(kSetSource)
            .put(tag)
            .put(room_x)
            .plain(12)
            .put(index_of(kOrders, order))
            .put(fast)
            .put(0);
    }
    Calls& query_source(Tag tag) { return op(kQuerySource).put(tag); }
    Calls& start_source(Tag tag, bool block)
    {
        return op(kStartSource).put(tag).put(block ? 1 : 0);
    }
    // The count must go through index_of, since kConvertCounts repeats kCountRight at its start:
    // kCountShort is 1 as an enumerator but stands at index 3, and a byte of 1 would read as the
    // right count. The closing 0 keeps the buffer non-null.
    Calls& convert(Tag tag, int blocks = 1, ConvertCount count = kCountRight)
    {
        // Each block is a call of its own with five bytes, so convert(tag, 4) adds 20 bytes and
        // uses up four of the kMostCalls.
        for (int i = 0; i < blocks; ++i)
            op(kConvert)
                .put(tag)
                .put(index_of(kConvertCounts, count))
                .put(index_of(kSignals, kNoise))
                .put(0);
        // Returned here and not from the loop, so that the chain goes on even with zero blocks.
        return *this;
    }
    // source_z: the byte of the source's z (world, forward).
    Calls& position(Tag tag, uint8_t source_z = kPlain)
    {
        // Five plain values cover the frame origin and the source's x and y; the seven after
        // source_z are the listener's position and the four quaternion parts.
        return op(kUpdatePosition).put(tag).plain(5).put(source_z).plain(7);
    }
    // Here the quaternion comes before the frame origin, four values and then three. With plain
    // bytes only the total of seven shows.
    Calls& orientation(Tag tag) { return op(kUpdateOrientation).put(tag).plain(7); }
    Calls& volume(Tag tag) { return op(kSetVolume).put(tag).plain(1); }
    // The count must be one of kOccluderCounts and not negative, as plain would turn a negative
    // number into a huge size. Four vertices give index 0, then 0 for non-null vertices, then 12
    // coordinate bytes.
    Calls& occluder(Tag tag, int32_t vertices)
    {
        return op(kSetOccluder)
            .put(tag)
            .put(index_of(kOccluderCounts, vertices))
            .put(0)
            .plain(3 * vertices);
    }
    // room_x: the byte of the new room's width; source_z: of the source's z.
    Calls& reset(Tag tag, int32_t order = 3, uint8_t room_x = kPlain, uint8_t source_z = kPlain)
    {
        // There are 19 values in all: five for the frame origin and the source's x and y,
        // source_z, three for the listener, room_x, then nine for the room's other two sizes, the
        // six walls and the seconds. The order index ends the call, with no fast or overlap byte
        // as in set_source.
        return op(kReset).put(tag).plain(5).put(source_z).plain(3).put(room_x).plain(9).put(
            index_of(kOrders, order));
    }
    Calls& in_range(Tag tag) { return op(kInRange).put(tag); }
    Calls& destroy(Tag tag, bool unbind_first)
    {
        // With bit 0 set the tag's IDs are unbound before the source is destroyed; with 0 the
        // bindings are still there when it goes.
        return op(kDestroy).put(tag).put(unbind_first ? 1 : 0);
    }
    Calls& get_pointer(Tag tag) { return op(kGetPointer).put(tag); }
    Calls& shutdown() { return op(kShutdown); }
    Calls& versions() { return op(kVersions); }
    Calls& definitions() { return op(kDefinitions).put(0); }
    Calls& create_instance(uint8_t slot)
    {
        // The three zeros pick a state size of 80, API version 0x010300 and spatializer data that
        // is present. The slot is an index below kInstanceSlots.
        return op(kCreateInstance).put(slot).put(0).put(0).put(0);
    }
    Calls& release_instance(uint8_t slot) { return op(kReleaseInstance).put(slot); }
    // "SoundSource ID" kIds[id], ready and toggle 1.0.
    Calls& make_ready(uint8_t slot, uint8_t id)
    {
        // The id is an index into kIds, not the ID's value, and must be the one given to bind for
        // the instance to name that source. For instance, index 1 sets the parameter to 3.5.
        op(kSetParameter).put(slot).put(index_of(kParameterIndexes, int32_t(kParamId))).put(id);
        // The last byte is again an index, into kReadyValues here and kToggleValues in the next
        // call; entry 0 of both is 1.0, so a 0 byte switches the parameter on.
        op(kSetParameter).put(slot).put(index_of(kParameterIndexes, int32_t(kParamReady))).put(0);
        return op(kSetParameter)
            .put(slot)
            .put(index_of(kParameterIndexes, int32_t(kParamToggle)))
            .put(0);
    }
    Calls& get_parameter(uint8_t slot, int32_t index)
    {
        // The index must be one listed in kParameterIndexes, and its position there is what gets
        // written. The closing 0 leaves both the value and the text pointer non-null.
        return op(kGetParameter).put(slot).put(index_of(kParameterIndexes, index)).put(0);
    }
    Calls& process(uint8_t slot, int blocks = 1)
    {
        // The five zeros after the slot pick the bound source's block length, two channels in, two
        // out, separate buffers and noise. The seven values are the listener's yaw, its position
        // and the source's position, which makes 14 bytes per block.
        for (int i = 0; i < blocks; ++i)
            op(kProcess).put(slot).put(0).put(0).put(0).put(0).put(0).plain(7);
        return *this;
    }
    // Takes the index into kIds that make_ready takes too. The closing 0 binds to the tag's source
    // and not to null.
    Calls& bind(uint8_t id, Tag tag) { return op(kBind).put(id).put(tag).put(0); }
    Calls& unbind(uint8_t id) { return op(kUnbind).put(id); }

    // The same calls, then IsRunning calls (any byte that reads as one)
    // until the input falls into the long-HRIR share, or out of it: false
    // when two calls do not suffice (one pair in 81 lands in a share of half
    // the draws, on average).
    bool place(bool long_hrirs, Calls& placed) const
    {
        // Holds the different bytes that read as IsRunning. The op takes no arguments, so an
        // appended byte is a complete call and leaves the earlier ones unchanged.
        std::vector<uint8_t> ops;
        // Steps by kOpCount, 31, from 7: 7, 38, 69 and so on up to 255, nine bytes that are equal
        // modulo 31. The counter is unsigned and not uint8_t, as a byte would wrap past 255 and
        // the loop would not end.
        for (unsigned v = kIsRunning; v < 256; v += kOpCount)
            ops.push_back(uint8_t(v));
        // Tries the session as it is first, then one extra call, then two, so the shortest
        // extension that fits is the one kept.
        for (int count = 0; count <= 2; ++count) {
            // With nine bytes to choose from this is 1, 9 or 81 combinations, at most 91 draws for
            // one placement.
            const size_t combinations = count == 0   ? 1
                                        : count == 1 ? ops.size()
                                                     : ops.size() * ops.size();
            for (size_t c = 0; c < combinations; ++c) {
                // Starts again from the unextended session, dropping the calls of the previous
                // attempt. The output must therefore be another object than this one.
                placed = *this;
                // Reads c as count digits in base nine, the lowest first. With count 2 and c = 11
                // the digits are 2 and 1, which append 69 and then 38. Op has uint8_t as its
                // underlying type, so the cast keeps bytes beyond kOpCount as they are.
                for (int k = 0, rest = int(c); k < count; ++k, rest /= int(ops.size()))
                    placed.op(Op(ops[size_t(rest) % ops.size()]));
                // The draw covers the whole input, the appended bytes included, which is why a
                // call that means the same under another byte can still move the input to the
                // other side.
                const uint32_t draw = input_draw(placed.bytes_.data(), placed.bytes_.size());
                if (in_share(draw, kLongHrirsShareBit, kLongHrirsShareBits) == long_hrirs)
                    return true;
            }
        }
        // The output then holds the last pair tried, a valid session on the wrong side of the
        // share.
        return false;
    }

private:
    // Parameter index values, not positions in kParameterIndexes; make_ready converts them with
    // index_of.
    static constexpr int32_t kParamId = 0, kParamReady = 1, kParamToggle = 2;

    // Begins a call. It is the one place that raises calls_, so an op byte written with put
    // directly would go uncounted and weaken the check against kMostCalls.
    Calls& op(uint8_t o)
    {
        ++calls_;
        return put(o);
    }
    // Appends one raw byte with no check of its range. The bool and enum arguments of the public
    // methods become their numeric values here.
    Calls& put(uint8_t b)
    {
        bytes_.push_back(b);
        return *this;
    }
    // Appends count values that each read as the plain value named for their position. The count
    // must not be negative, since it is converted to size_t.
    Calls& plain(int count)
    {
        bytes_.insert(bytes_.end(), size_t(count), kPlain);
        return *this;
    }

    std::vector<uint8_t> bytes_;
    // Copied along with the bytes, so a session extended by place counts its added IsRunning calls
    // too.
    int calls_ = 0;
};

}  // namespace

// Writes 22 files, two for each of the 11 sessions. The result is false if a session could not be
// placed, has too many calls or was not saved, but the remaining ones are still written. A folder
// that cannot be created raises an exception instead of giving false.
bool write_call_sequence_seeds(const std::filesystem::path& folder)
{
    struct Seed {
        // Becomes the file name, so it must be unique in the table and valid as a file name.
        const char* name;
        Calls calls;
    };
    // Indexes into kIds, 0 and 1, shared by bind and make_ready so that an instance's ID parameter
    // matches the binding of its source.
    const uint8_t id_a = index_of(kIds, 2.0f), id_b = index_of(kIds, 3.5f);
    // The chained methods return a reference to the temporary Calls, and the entry copies it
    // before the temporary ends. A session should leave room for the two calls place may add:
    // "unity-session" has 37, as its three make_ready steps and process blocks count separately,
    // and so reaches 39 at most.
    const Seed seeds[] = {
        // A game: a room source and a fast one, each bound to an instance.
        {"unity-session", Calls()
                              .setup(3, 256, 48000, "room48.hrtf")
                              .start()
                              .definitions()
                              .set_source(kTagA, false)
                              .set_source(kTagB, true)
                              .bind(id_a, kTagA)
                              .bind(id_b, kTagB)
                              .create_instance(0)
                              .create_instance(1)
                              .make_ready(0, id_a)
                              .make_ready(1, id_b)
                              .orientation(kTagA)
                              .orientation(kTagB)
                              .process(0, 3)
                              .process(1, 3)
                              .get_parameter(0, 0)
                              .volume(kTagA)
                              .occluder(kTagA, 4)
                              .process(0)
                              .reset(kTagA)
                              .process(0, 3)
                              .in_range(kTagA)
                              .destroy(kTagA, true)
                              .destroy(kTagB, true)
                              .release_instance(0)
                              .release_instance(1)
                              .shutdown()},
        // The tag with its own pose update; destroyed while still bound.
        {"unity-butterfly", Calls()
                                .setup(3, 256)
                                .start()
                                .set_source(kTagButterfly, false)
                                .position(kTagButterfly)
                                .convert(kTagButterfly, 2)
                                .bind(id_a, kTagButterfly)
                                .create_instance(0)
                                .make_ready(0, id_a)
                                .process(0, 2)
                                .destroy(kTagButterfly, false)
                                .process(0)
                                .shutdown()},
        {"generic-session", Calls()
                                .setup(4, 128, 48000, "room48.hrtf")
                                .start()
                                .set_source(kTagA, false)
                                .set_source(kTagB, true)
                                .position(kTagA)
                                .position(kTagB)
                                .convert(kTagA, 4)
                                .convert(kTagB, 2)
                                .reset(kTagA)
                                .convert(kTagA, 4)
                                .occluder(kTagA, 4)
                                .convert(kTagA)
                                .volume(kTagB)
                                .convert(kTagB)
                                .in_range(kTagA)
                                .destroy(kTagA, false)
                                .destroy(kTagB, false)
                                .shutdown()
                                .versions()},
        // Caller blocks for the listener and both kinds of source.
        {"blocks-type0", Calls()
                             .init(0, 256)
                             .personalize_file("set48.hrtf")
                             .start()
                             .query_listener()
                             .start_listener(true)
                             .set_source(kTagA, false)
                             .query_source(kTagA)
                             .start_source(kTagA, true)
                             .set_source(kTagB, true)
                             .start_source(kTagB, true)
                             .position(kTagA)
                             .convert(kTagA, 2)
                             .position(kTagB)
                             .convert(kTagB, 2)
                             .start_source(kTagA, true)
                             .reset(kTagA)
                             .convert(kTagA, 3)
                             .destroy(kTagA, false)
                             .destroy(kTagB, false)
                             .shutdown()},
        {"angles-type2", Calls()
                             .setup(2, 128)
                             .start()
                             .start_listener(false)
                             .set_source(kTagA, false)
                             .start_source(kTagA, false)
                             .set_source(kTagB, true)
                             .start_source(kTagB, false)
                             .position(kTagA)
                             .position(kTagB)
                             .convert(kTagA, 4)
                             .convert(kTagB, 2)
                             .occluder(kTagB, 3)
                             .convert(kTagB)
                             .shutdown()},
        // The data file's image in memory; a second start reads it again.
        {"memory-type5", Calls()
                             .init(5, 256)
                             .personalize_memory(kImage48)
                             .start()
                             .query_listener()
                             .start_listener(true)
                             .set_source(kTagA, false)
                             .start_source(kTagA, true)
                             .position(kTagA)
                             .convert(kTagA, 2)
                             .reset(kTagA)
                             .convert(kTagA, 3)
                             .start()
                             .is_running()
                             .shutdown()},
        // A 44.1 kHz file resampled to 48 kHz.
        {"resampled-type1", Calls()
                                .setup(1, 256, 48000, "set44.hrtf")
                                .start()
                                .start_listener(true)
                                .set_source(kTagA, true)
                                .start_source(kTagA, false)
                                .position(kTagA)
                                .convert(kTagA, 2)
                                .set_source(kTagB, false)
                                .start_source(kTagB, true)
                                .position(kTagB)
                                .convert(kTagB, 2)
                                .shutdown()},
        // Sources before set-up and start, starts before set-up, double
        // shutdowns, a second StartSource, calls after the shutdown.
        {"bad-orders", Calls()
                           .set_source(kTagA, false)
                           .start()
                           .convert(kTagA)
                           .shutdown()
                           .shutdown()
                           .setup(4, 256)
                           .set_source(kTagA, false)
                           .start()
                           .set_source(kTagA, false)
                           .set_source(kTagA, true)
                           .start_source(kTagA, false)
                           .position(kTagA)
                           .convert(kTagA)
                           .shutdown()
                           .shutdown()
                           .convert(kTagA)
                           .position(kTagA)
                           .destroy(kTagA, false)
                           .get_pointer(kTagA)
                           .is_running()},
        // Failures as the answers tell them: a room too narrow for the
        // starting pose (out of range, at creation and at a reset), a wrong
        // count that later blocks keep answering, a fast source's refused
        // reset, and a room source's silent block after a good reset.
        {"stored-failures", Calls()
                                .setup(4, 256, 48000, "room48.hrtf")
                                .start()
                                .set_source(kTagA, false, 3, kDenormal)
                                .in_range(kTagA)
                                .convert(kTagA)
                                .in_range(kTagA)
                                .set_source(kTagB, true)
                                .position(kTagB)
                                .convert(kTagB)
                                .convert(kTagB, 1, kCountShort)
                                .convert(kTagB)
                                .in_range(kTagB)
                                .reset(kTagB)
                                .convert(kTagB)
                                .set_source(kTagEmpty, false)
                                .position(kTagEmpty)
                                .convert(kTagEmpty, 2)
                                .reset(kTagEmpty)
                                .convert(kTagEmpty)
                                .in_range(kTagEmpty)
                                .reset(kTagEmpty, 3, kDenormal)
                                .in_range(kTagEmpty)
                                .convert(kTagEmpty)
                                .destroy(kTagA, false)
                                .destroy(kTagEmpty, false)
                                .shutdown()},
        // A room source 1.1 units from the listener, whose blocks of 256
        // frames hold its direct sound from the first on: the block after a
        // reset is silent only for being muted.
        {"reset-near", Calls()
                           .setup(4, 256, 48000, "room48.hrtf")
                           .start()
                           .set_source(kTagA, false)
                           .position(kTagA, kZero)
                           .convert(kTagA, 2)
                           .reset(kTagA, 3, kPlain, kZero)
                           .convert(kTagA, 2)
                           .shutdown()},
        // A controller replaced while its sources live; they go at shutdown.
        {"replaced-controller", Calls()
                                    .setup(6, 192, 44100, "two-rates.hrtf")
                                    .start()
                                    .start_listener(true)
                                    .set_source(kTagA, false)
                                    .start_source(kTagA, true)
                                    .position(kTagA)
                                    .convert(kTagA, 2)
                                    .init(4, 128)
                                    .personalize_file("set48.hrtf")
                                    .start()
                                    .set_source(kTagA, true)
                                    .position(kTagA)
                                    .convert(kTagA, 2)
                                    .shutdown()},
    };
    // Must come before the first save, and has no effect on a folder that already exists.
    std::filesystem::create_directories(folder);
    // Gathered with &=, which does not short-circuit: the placing and saving below run even after
    // an earlier failure.
    bool ok = true;
    // Each session with short HRIRs and with long ones.
    for (const Seed& seed : seeds) {
        for (bool long_hrirs : {false, true}) {
            Calls placed;
            // The result goes into a separate object, so the second pass again starts from the
            // session as the table gives it.
            ok &= seed.calls.place(long_hrirs, placed);
            // Calls past the target's limit would never run.
            ok &= placed.calls() <= kMostCalls;
            // The suffix keeps the two variants apart, as in "reset-near" and
            // "reset-near-long-hrirs".
            const std::string name = std::string(seed.name) + (long_hrirs ? "-long-hrirs" : "");
            // Saves the bytes even when the placement or the call count failed, so the files alone
            // do not show success; the returned flag does.
            ok &= vm3d_tools::save_bytes((folder / name).string(), placed.bytes());
        }
    }
    return ok;
}

}  // namespace vm3d_fuzz
