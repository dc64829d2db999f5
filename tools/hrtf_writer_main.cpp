// vm3d-hrtf-writer: writes an HRTF data file holding a synthetic spherical-head
// set, one entry per requested sample rate.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "tools/hrtf_grid.h"
#include "tools/hrtf_writer.h"
#include "tools/synthetic_hrtf.h"

namespace {

void usage()
{
    std::fprintf(stderr,
                 "usage: vm3d-hrtf-writer -o FILE [--entry RATE:LENGTH]... [--azimuth-step DEG]\n"
                 "                        [--elevation-step DEG] [--candidates H] [--stored]\n"
                 "                        [--head-radius METRES]\n"
                 "Writes a synthetic spherical-head HRTF set, one entry per --entry (at most 16;\n"
                 "default 48000:256), bzip2-compressed unless --stored.\n");
}

// Accepts text only if strtod consumes all of it: "15" passes, while "15x" and an empty argument
// fail. The value is written even on failure, so callers must test the result first.
bool parse_number(const char* text, double* value)
{
    char* end = nullptr;
    *value = std::strtod(text, &end);
    return end != text && *end == '\0';
}

}  // namespace

// Settings are parsed in full before any set is computed. Exit code 2 means bad arguments, 1 a
// failure while making or writing the file, and 0 success.
int main(int argc, char** argv)
{
    std::string output;
    std::vector<std::pair<int, int>> entries;
    vm3d_tools::SyntheticHrtfOptions model;
    int candidates = 8;
    bool stored = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last without its value fails its branch and ends at the usage text.
        const bool has_value = i + 1 < argc;
        double number = 0.0;
        if ((arg == "-o" || arg == "--output") && has_value) {
            output = argv[++i];
        } else if (arg == "--entry" && has_value) {
            int rate = 0, length = 0;
            char tail = 0;
            // The extra %c catches trailing text: "48000:256" converts two items, while
            // "48000:256x" converts three and is refused.
            if (std::sscanf(argv[++i], "%d:%d%c", &rate, &length, &tail) != 2 || rate <= 0 ||
                length <= 0) {
                std::fprintf(stderr, "vm3d-hrtf-writer: bad entry '%s' (want RATE:LENGTH)\n",
                             argv[i]);
                return 2;
            }
            entries.push_back({rate, length});
        } else if (arg == "--azimuth-step" && has_value && parse_number(argv[++i], &number) &&
                   number > 0.0) {
            // The condition has already moved i on to the value. If the value was refused, no
            // later branch matches this option name, so the final else prints the usage text.
            model.azimuth_step = number;
        } else if (arg == "--elevation-step" && has_value && parse_number(argv[++i], &number) &&
                   number > 0.0) {
            model.elevation_step = number;
        } else if (arg == "--candidates" && has_value && parse_number(argv[++i], &number) &&
                   number >= 1.0 && number <= 15.0) {
            // A fraction is dropped, so 2.9 gives 2; the range test before it keeps the result
            // within 1 to 15.
            candidates = static_cast<int>(number);
        } else if (arg == "--head-radius" && has_value && parse_number(argv[++i], &number) &&
                   number > 0.0) {
            model.head_radius = number;
        } else if (arg == "--stored") {
            stored = true;
        } else {
            usage();
            return 2;
        }
    }
    if (output.empty()) {
        usage();
        return 2;
    }
    if (entries.empty())
        entries.push_back({48000, 256});
    // write_container has the same limit, but would report it only after all the sets had been
    // computed.
    if (entries.size() > static_cast<size_t>(vm3d_tools::kMaxEntries)) {
        std::fprintf(stderr, "vm3d-hrtf-writer: at most %d entries\n", vm3d_tools::kMaxEntries);
        return 2;
    }

    try {
        std::vector<vm3d_tools::ContainerEntry> written;
        std::vector<int16_t> grid;  // the same directions at every rate
        vm3d_tools::EntryOptions options;
        options.packing = stored ? vm3d_tools::Packing::kStored : vm3d_tools::Packing::kBzip2;
        // Only the rate and length change between passes, so the entries share their directions
        // and follow the order of the command line.
        for (const auto& [rate, length] : entries) {
            model.sample_rate = rate;
            model.hrir_length = length;
            const vm3d_tools::SyntheticHrtf set = vm3d_tools::synthetic_hrtf(model);
            vm3d_tools::HrtfBlockData data = vm3d_tools::quantize_hrirs(
                set.elevations, set.azimuths, set.left, set.right, rate, candidates);
            // Building the grid compares 64800 cells with each direction, so it is done once, from
            // the first set. This holds only while the directions do not depend on rate or length.
            if (grid.empty())
                grid = vm3d_tools::build_direction_grid(set.elevations, set.azimuths, candidates);
            // A grid that is not empty stops build_inner_block from building its own.
            data.grid = grid;
            written.push_back(vm3d_tools::make_entry(data, options));
        }
        if (!vm3d_tools::save_bytes(output, vm3d_tools::write_container(written))) {
            std::fprintf(stderr, "vm3d-hrtf-writer: cannot write '%s'\n", output.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vm3d-hrtf-writer: %s\n", e.what());
        return 1;
    }
    return 0;
}
