/*
 * Builds a logger and a listener over a freshly written data set, makes sources from them, and
 * hands out the log piece by piece. Sources get plain pointers to the listener and logger, so
 * release them before this object.
 */
#include "tests/support/host_objects.h"

namespace vm3d_test {

HostObjects::HostObjects(uint32_t type, int32_t hrir_length) : engine_type(type)
{
    log_path = folder.file("host.log");
    write_host_hrtf_file(folder.file("set.bin"), {48000}, hrir_length);
    logger = std::make_unique<Logger>(log_path.c_str(), 1);
    listener = std::make_unique<luListener>(folder.path().c_str(), "set.bin", 0.0875, 0.2, 0.01,
                                            logger.get(), 48000, type);
    if (type != 3 && type != 4)
        listener->StartListener(nullptr);
    // Marks the set-up messages as seen, so a test's first call returns only what came later.
    fresh_log();
}

std::unique_ptr<luSource> HostObjects::source(bool fast, uint32_t block_length, uint32_t type,
                                              double seconds, int32_t support_order,
                                              uint8_t overlap)
{
    return std::make_unique<luSource>(5.0, 3.0, 6.0, 0.5, 0.55, 0.6, 0.65, 0.7, 0.75, 0.5, 50.0,
                                      seconds, support_order, listener.get(), logger.get(),
                                      block_length, 1.0, type, fast ? 1 : 0, overlap);
}

std::vector<std::string> HostObjects::fresh_log()
{
    const std::vector<std::string> all = log();
    // The clamp keeps the range valid if the log now holds fewer messages than before.
    std::vector<std::string> fresh(all.begin() + static_cast<long>(std::min(seen, all.size())),
                                   all.end());
    seen = all.size();
    return fresh;
}

}  // namespace vm3d_test
