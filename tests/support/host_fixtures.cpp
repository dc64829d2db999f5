/*
 * Gives the host tests their files: a temporary folder that lives as long as its object, a
 * synthetic HRTF image to put in it, and readers for the log a run leaves behind. The log readers
 * share one stamp test, which decides whether a line opens a message or continues the one before.
 */
#include "tests/support/host_fixtures.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tools/hrtf_writer.h"
#include "tools/synthetic_hrtf.h"

namespace vm3d_test {

namespace {

// The 21 characters "- mm/dd/yyyy-hh:mm:ss" and a blank.
bool has_stamp(const std::string& line)
{
    if (line.size() < 22 || line.compare(0, 2, "- ") != 0 || line[21] != ' ')
        return false;
    const std::string stamp = line.substr(2, 19);
    for (size_t i = 0; i < stamp.size(); ++i) {
        const char c = stamp[i];
        // Positions count from the start of the stamp: slashes at 2 and 5, the dash at 10, colons
        // at 13 and 16, digits elsewhere.
        const bool separator = i == 2 || i == 5 || i == 10 || i == 13 || i == 16;
        if (separator ? (c != (i == 10 ? '-' : (i < 10 ? '/' : ':'))) : !std::isdigit(c))
            return false;
    }
    // The hour's two digits start at 11; 00 and 13 are both refused.
    const int hour = std::atoi(stamp.substr(11, 2).c_str());
    return hour >= 1 && hour <= 12;
}

}  // namespace

ScratchFolder::ScratchFolder()
{
    std::string pattern = std::string(::testing::TempDir()) + "vm3d_host_XXXXXX";
    // mkdtemp overwrites the six X's in place, so it needs a writable copy ending in a null.
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    const char* made = mkdtemp(text.data());
    path_ = std::string(made ? made : ::testing::TempDir().c_str()) + "/";
}

ScratchFolder::~ScratchFolder()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<uint8_t> host_hrtf_image(const std::vector<int32_t>& rates, int32_t hrir_length,
                                     double head_radius, double grid_step)
{
    std::vector<vm3d_tools::HrtfBlockData> sets;
    for (int32_t rate : rates) {
        vm3d_tools::SyntheticHrtfOptions options;
        options.sample_rate = rate;
        options.hrir_length = hrir_length;
        options.azimuth_step = grid_step;
        options.elevation_step = grid_step;
        options.head_radius = head_radius;
        const vm3d_tools::SyntheticHrtf set = vm3d_tools::synthetic_hrtf(options);
        sets.push_back(
            vm3d_tools::quantize_hrirs(set.elevations, set.azimuths, set.left, set.right, rate, 4));
    }
    return vm3d_tools::write_hrtf_image(sets);
}

bool write_host_hrtf_file(const std::string& path, const std::vector<int32_t>& rates,
                          int32_t hrir_length, double head_radius, double grid_step)
{
    return vm3d_tools::save_bytes(path,
                                  host_hrtf_image(rates, hrir_length, head_radius, grid_step));
}

std::vector<std::string> read_log_messages(const std::string& path)
{
    std::vector<std::string> messages;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // The set-up banner shows the joining: its stamped line gives an empty message, then a
        // blank line and the text extend it to "\n\n***** Starting VM3D Audio ****". Unstamped
        // lines before the first message are dropped.
        if (has_stamp(line))
            messages.push_back(line.substr(22));
        else if (!messages.empty())
            messages.back() += "\n" + line;
    }
    return messages;
}

bool log_lines_well_formed(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    bool any = false;
    bool banner_continues = false;
    while (std::getline(in, line)) {
        if (has_stamp(line)) {
            any = true;
            // Only the set-up banner carries newlines: "\n\n***** Starting VM3D Audio ****".
            banner_continues = line.size() == 22;
            continue;
        }
        // An unstamped line passes only after a stamped line with no text, and only until the
        // banner text has appeared.
        if (!banner_continues)
            return false;
        if (line == "***** Starting VM3D Audio ****")
            banner_continues = false;
        else if (!line.empty())
            return false;
    }
    // An empty or missing file answers false, as no stamped line was seen.
    return any;
}

std::vector<std::string> messages_from(const std::vector<std::string>& all,
                                       const std::string& first)
{
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i] == first)
            return std::vector<std::string>(all.begin() + (long)i, all.end());
    return {};
}

}  // namespace vm3d_test
