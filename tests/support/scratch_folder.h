/*
 * Gives a test its own directory tree under /tmp and redirects two process-wide settings to it,
 * the working directory and XDG_DATA_HOME. The constructor saves the old values before changing
 * them and the destructor puts them back, so several instances must be nested, the last made being
 * destroyed first. Check ok() before relying on the folder.
 */
#ifndef VM3D_TESTS_SUPPORT_SCRATCH_FOLDER_H
#define VM3D_TESTS_SUPPORT_SCRATCH_FOLDER_H

// A fresh temporary folder, removed with its contents on destruction; the
// room-hash folder inside it (XDG_DATA_HOME pointed there) and the process's
// working directory moved into it while it lives. Header-only and free of
// the test framework, so the benchmarks use it too.

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace vm3d_test {

class ScratchFolder {
public:
    ScratchFolder()
    {
        char pattern[] = "/tmp/vm3d-scratch-XXXXXX";
        // mkdtemp replaces the X's in the array itself, so the pattern must be writable; it
        // returns null on failure, which leaves root_ empty.
        const char* made = mkdtemp(pattern);
        root_ = made ? made : "";
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd))
            previous_cwd_ = cwd;
        const char* xdg = std::getenv("XDG_DATA_HOME");
        // Kept apart from the value so that the destructor can tell an unset variable from one set
        // to an empty string.
        had_xdg_ = xdg != nullptr;
        if (xdg)
            previous_xdg_ = xdg;
        data_home_ = root_ + "/data";
        hash_folder_ = data_home_ + "/LuEngine";
        work_ = root_ + "/work";
        // mkdir makes one level at a time, so data_home_ must come before hash_folder_.
        mkdir(data_home_.c_str(), 0755);
        mkdir(hash_folder_.c_str(), 0755);
        mkdir(work_.c_str(), 0755);
        setenv("XDG_DATA_HOME", data_home_.c_str(), 1);
        ok_ = !root_.empty() && chdir(work_.c_str()) == 0;
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder()
    {
        // Leaves the folder before deleting it. If going back fails, the clean-up still continues.
        if (!previous_cwd_.empty() && chdir(previous_cwd_.c_str()) != 0) {
        }
        if (had_xdg_)
            setenv("XDG_DATA_HOME", previous_xdg_.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        if (!root_.empty())
            nftw(root_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    }

    bool ok() const { return ok_; }
    const std::string& root() const { return root_; }
    const std::string& data_home() const { return data_home_; }
    // XDG_DATA_HOME/LuEngine
    const std::string& hash_folder() const { return hash_folder_; }
    // the working directory, where the writer puts "0000.vcn"
    const std::string& work() const { return work_; }

    // A file that cannot be opened reads as an empty vector.
    static std::vector<uint8_t> read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    }
    static void write(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

private:
    static int remove_entry(const char* path, const struct stat*, int, struct FTW*)
    {
        return std::remove(path);
    }
    std::string root_, data_home_, hash_folder_, work_, previous_cwd_, previous_xdg_;
    bool had_xdg_ = false;
    bool ok_ = false;
};

}  // namespace vm3d_test

#endif
