#ifndef VM3D_TESTS_SUPPORT_HOST_FIXTURES_H
#define VM3D_TESTS_SUPPORT_HOST_FIXTURES_H

#include <cstdint>
#include <string>
#include <vector>

namespace vm3d_test {

// A fresh folder under the test temp folder, removed with its files.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The folder's path with a trailing '/'.
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

// An HRTF data file image made by the project's writer: a synthetic
// spherical-head set with one entry per rate, coarse by default (a grid of
// 30 degrees; a finer step gives a larger set). Another head radius gives a
// set of the same shape with other HRIRs.
std::vector<uint8_t> host_hrtf_image(const std::vector<int32_t>& rates, int32_t hrir_length,
                                     double head_radius = 0.0875, double grid_step = 30.0);

// Writes host_hrtf_image to `path`; false when it cannot be written.
bool write_host_hrtf_file(const std::string& path, const std::vector<int32_t>& rates,
                          int32_t hrir_length, double head_radius = 0.0875,
                          double grid_step = 30.0);

// The messages of a log file in order, each without its "- " and stamp
// prefix; a message that held newlines spans several lines and is joined
// again. Missing file: no messages.
std::vector<std::string> read_log_messages(const std::string& path);

// True when every line of the file starts with "- ", a stamp of the form
// mm/dd/yyyy-hh:mm:ss with hours 01 to 12, and a blank (continuation lines
// of a message with newlines excepted).
bool log_lines_well_formed(const std::string& path);

// The messages of `all` from the first one equal to `first` on (empty when
// none is).
std::vector<std::string> messages_from(const std::vector<std::string>& all,
                                       const std::string& first);

}  // namespace vm3d_test

#endif
