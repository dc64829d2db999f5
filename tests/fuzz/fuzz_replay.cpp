// Replays one fuzz target's seed corpus and recorded findings through the
// target's own entry function, so that the test suite catches a finding
// again without clang. A broken invariant aborts the program; a sanitizer
// build reports any memory fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::filesystem::path> inputs_in(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(folder))
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
                files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

void replay(const std::filesystem::path& file)
{
    SCOPED_TRACE(file.string());
    std::ifstream stream(file, std::ios::binary);
    ASSERT_TRUE(stream) << "cannot read";
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(stream)),
                                     std::istreambuf_iterator<char>());
    // A copy of exactly the input's size, as the fuzzer hands it over.
    std::vector<uint8_t> exact(bytes);
    EXPECT_EQ(LLVMFuzzerTestOneInput(exact.data(), exact.size()), 0);
}

const std::filesystem::path kFuzzDir = VM3D_FUZZ_DIR;

TEST(FuzzReplay, SeedCorpus)
{
    const auto files = inputs_in(kFuzzDir / "corpus" / VM3D_FUZZ_NAME);
    EXPECT_FALSE(files.empty()) << "no seed for " << VM3D_FUZZ_NAME;
    for (const auto& file : files)
        replay(file);
}

TEST(FuzzReplay, RecordedFindings)
{
    for (const auto& file : inputs_in(kFuzzDir / "regressions" / VM3D_FUZZ_NAME))
        replay(file);
}

}  // namespace
