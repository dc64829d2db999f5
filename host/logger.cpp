/*
 * Writes log lines to a file that is open only while a line goes out. Log takes the lock, opens,
 * appends, flushes and closes, and stamps the line through GetTimestamp, which leaves the clock
 * format to FormatLogTimestamp.
 */
#include "host/logger.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

Logger::Logger(const char* path, uint32_t enabled) : _enabled(enabled)
{
    if (!_enabled)
        return;
    platform_lock_init(&_lock);
    _path = path ? path : "";
}

Logger::~Logger()
{
    if (_enabled)
        platform_lock_destroy(&_lock);
}

void Logger::Log(std::string_view message)
{
    if (!_enabled)
        return;
    platform_lock_enter(&_lock);
    // A stream's open need not set errno, so an older value is cleared first; a failure is then
    // copied at once, before the next calls can change it.
    errno = 0;
    _log_file.open(_path, std::ios::out | std::ios::app);
    if (!_log_file.is_open()) {
        const int error = errno;
        _log_file.clear();
        std::fprintf(stderr, "vm3d_luEngine/Logger: LogFile failed to open: %s\n",
                     std::strerror(error));
        platform_lock_leave(&_lock);
        return;
    }
    _log_file.clear();
    _log_file << "- " << GetTimestamp() << " " << message << "\n";
    _log_file.flush();
    _log_file.close();
    platform_lock_leave(&_lock);
}

std::string FormatLogTimestamp(const std::tm& local)
{
    std::tm folded = local;
    if (folded.tm_hour > 12)
        folded.tm_hour -= 12;
    if (folded.tm_hour == 0)
        folded.tm_hour = 12;
    char text[200];
    const size_t length = std::strftime(text, sizeof(text), "%m/%d/%Y-%H:%M:%S", &folded);
    return std::string(text, length);
}

std::string Logger::GetTimestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local;
    if (!localtime_r(&now, &local))
        std::memset(&local, 0, sizeof(local));
    return FormatLogTimestamp(local);
}
