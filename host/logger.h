#ifndef VM3D_HOST_LOGGER_H
#define VM3D_HOST_LOGGER_H

#include <cstdint>
#include <ctime>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/recursive_lock.h"

// The host layer's text log: one line per message, appended to the file given
// at set-up. The file is opened and closed for every line under the lock, so
// lines of different threads never interleave and a file removed in between
// is created again.
class Logger {
public:
    // With `enabled` 0 nothing is stored and Log does nothing. A null path
    // counts as empty. The path is held whole, whatever its length.
    Logger(const char* path, uint32_t enabled);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Appends "- ", the stamp, " ", the message and a newline. When the file
    // cannot be opened, one failure line goes to standard error instead.
    // With logging off it returns at once and allocates nothing.
    void Log(std::string_view message);

    // Whether lines are written: callers test it before they build a line's
    // text, so a disabled log costs no allocation.
    bool Enabled() const { return _enabled != 0; }

    // The local time of the call as 19 characters (see FormatLogTimestamp).
    static std::string GetTimestamp();

private:
    std::string _path;
    uint32_t _enabled;
    std::ofstream _log_file;
    platform_recursive_lock _lock;
};

// "%m/%d/%Y-%H:%M:%S" on a 12-hour clock without an AM/PM mark: hours above
// 12 lose 12, and hour 0 is written as 12.
std::string FormatLogTimestamp(const std::tm& local);

#endif
