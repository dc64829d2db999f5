#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The program's documented defaults: built-in signal of 4 s at 48000 Hz, blocks of 512,
// a tail of 0.3 s, output in whole blocks.
constexpr int kDefaultBlock = 512;
constexpr double kTailSeconds = 0.3;

int64_t expected_frames(int64_t input_frames, int rate, int block)
{
    const int64_t tail = static_cast<int64_t>(std::ceil(kTailSeconds * rate));
    return (input_frames + tail + block - 1) / block * block;
}

std::string read_text(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

struct Outcome {
    int status = -1;  // exit code, -1 when it did not exit normally (a crash)
    std::string out, err;
};

// Each test works in a fresh directory, which the program's default output lands in.
class RenderTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = testing::TempDir() + "vm3d_render_XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }

    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // shell_prefix: commands the shell runs first (limits, traps).
    Outcome render(const std::vector<std::string>& arguments,
                   const std::string& shell_prefix = "") const
    {
        std::string command = "cd '" + dir_ + "' && " + shell_prefix + " '" VM3D_RENDER "'";
        for (const std::string& a : arguments)
            command += " '" + a + "'";
        command += " >'" + path("stdout") + "' 2>'" + path("stderr") + "'";
        const int status = std::system(command.c_str());
        Outcome run;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = read_text(path("stdout"));
        run.err = read_text(path("stderr"));
        return run;
    }

    std::string dir_;
};

struct Sound {
    int rate = 0, channels = 0;
    std::vector<float> samples;  // interleaved
    int64_t frames() const { return channels ? samples.size() / channels : 0; }
};

bool read_sound(const std::string& path, Sound* sound)
{
    SF_INFO info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return false;
    sound->rate = info.samplerate;
    sound->channels = info.channels;
    sound->samples.resize(static_cast<size_t>(info.frames) * info.channels);
    const sf_count_t got = sf_readf_float(file, sound->samples.data(), info.frames);
    sf_close(file);
    return got == info.frames;
}

bool write_sound(const std::string& path, const Sound& sound)
{
    SF_INFO info = {};
    info.samplerate = sound.rate;
    info.channels = sound.channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    const sf_count_t put = sf_writef_float(file, sound.samples.data(), sound.frames());
    sf_close(file);
    return put == sound.frames();
}

// Every channel's signal as the test describes it.
enum class Signal { kSilence, kNoise, kClick };

Sound make_sound(int rate, double seconds, const std::vector<Signal>& channels)
{
    Sound s;
    s.rate = rate;
    s.channels = static_cast<int>(channels.size());
    const int64_t frames = static_cast<int64_t>(seconds * rate);
    s.samples.assign(static_cast<size_t>(frames) * s.channels, 0.0f);
    uint32_t lcg = 7;
    for (int64_t i = 0; i < frames; ++i) {
        for (int c = 0; c < s.channels; ++c) {
            lcg = lcg * 1664525u + 1013904223u;
            float v = 0.0f;
            if (channels[c] == Signal::kNoise)
                v = 0.25f * (static_cast<float>(lcg >> 8) / 8388608.0f - 1.0f);
            else if (channels[c] == Signal::kClick && i == frames / 2)
                v = 0.5f;
            s.samples[static_cast<size_t>(i) * s.channels + c] = v;
        }
    }
    return s;
}

float peak(const Sound& s, int64_t from_frame, int64_t to_frame)
{
    float p = 0.0f;
    for (int64_t i = from_frame * s.channels; i < to_frame * s.channels; ++i)
        p = std::fmax(p, std::fabs(s.samples[static_cast<size_t>(i)]));
    return p;
}

// A rendered file: stereo, at the input's rate, the expected length, finite throughout,
// and no overs.
void expect_rendered(const std::string& file, int rate, int64_t frames)
{
    Sound out;
    ASSERT_TRUE(read_sound(file, &out)) << file;
    EXPECT_EQ(out.channels, 2);
    EXPECT_EQ(out.rate, rate);
    EXPECT_EQ(out.frames(), frames);
    for (float v : out.samples)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_LE(peak(out, 0, out.frames()), 1.0f);
}

TEST_F(RenderTest, WithoutArgumentsRendersTheBuiltInSignalBinaurally)
{
    const Outcome run = render({});
    ASSERT_EQ(run.status, 0) << run.err;
    // Not a terminal: no progress line, nothing on standard error.
    EXPECT_EQ(run.err, "");
    const int64_t frames = expected_frames(4 * 48000, 48000, kDefaultBlock);
    const std::string summary = "vm3d-render: " + std::to_string(frames / kDefaultBlock) +
                                " blocks of 512 frames, 2 sources, ";
    EXPECT_EQ(run.out.rfind(summary, 0), 0u) << run.out;
    EXPECT_NE(run.out.find("real-time factor "), std::string::npos) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;

    expect_rendered(path("vm3d-render.wav"), 48000, frames);
    Sound out;
    ASSERT_TRUE(read_sound(path("vm3d-render.wav"), &out));
    // The scene: both sources start on the listener's right (the room source ahead, the
    // fast one behind) and pass along that side; from 3 s the fast one is on the left
    // while the room source is behind. The head shadow makes the nearer ear louder (by a
    // factor of about 8 on the right and 3.3 on the left).
    auto ear_energy = [&](double from_s, double to_s, int channel) {
        double e = 0.0;
        for (int64_t i = static_cast<int64_t>(from_s * 48000);
             i < static_cast<int64_t>(to_s * 48000); ++i)
            e += static_cast<double>(out.samples[2 * i + channel]) * out.samples[2 * i + channel];
        return e;
    };
    EXPECT_GT(ear_energy(0.5, 2.5, 1), 3.0 * ear_energy(0.5, 2.5, 0));
    EXPECT_GT(ear_energy(3.5, 4.0, 0), 2.0 * ear_energy(3.5, 4.0, 1));
}

// A given sound file: its first channel is rendered at its own rate. A silent first
// channel gives a silent output, whatever the other channels hold; a click gives nothing
// before the block that holds it (the output never leads the input) and sound after it.
TEST_F(RenderTest, RendersTheFirstChannelOfAGivenFile)
{
    struct Case {
        const char* name;
        int rate;
        std::vector<Signal> channels;
        int block;
        bool multi_channel_note;
    };
    const std::vector<Case> cases = {
        {"mono noise", 44100, {Signal::kNoise}, kDefaultBlock, false},
        {"mono click", 48000, {Signal::kClick}, 1024, false},
        {"stereo, silent first", 48000, {Signal::kSilence, Signal::kNoise}, 256, true},
        {"three channels, click first",
         22050,
         {Signal::kClick, Signal::kNoise, Signal::kNoise},
         kDefaultBlock,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Sound in = make_sound(c.rate, 0.5, c.channels);
        ASSERT_TRUE(write_sound(path("in.wav"), in));
        const Outcome run = render({"-b", std::to_string(c.block), "-o", "out.wav", "in.wav"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("rendering the first") != std::string::npos, c.multi_channel_note)
            << run.err;

        const int64_t frames = expected_frames(in.frames(), c.rate, c.block);
        expect_rendered(path("out.wav"), c.rate, frames);
        Sound out;
        ASSERT_TRUE(read_sound(path("out.wav"), &out));
        switch (c.channels[0]) {
        case Signal::kSilence:
            EXPECT_EQ(peak(out, 0, out.frames()), 0.0f);
            break;
        case Signal::kNoise:
            EXPECT_GT(peak(out, 0, out.frames()), 0.01f);
            break;
        case Signal::kClick: {
            const int64_t click_block_start = in.frames() / 2 / c.block * c.block;
            EXPECT_EQ(peak(out, 0, click_block_start), 0.0f);
            EXPECT_GT(peak(out, click_block_start, out.frames()), 0.001f);
            break;
        }
        }
        std::remove(path("out.wav").c_str());
    }
}

TEST_F(RenderTest, BadArgumentsGetTheUsageLine)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--no-such-option"},
        {"-x"},
        {"-b"},
        {"-b", "0"},
        {"-b", "100"},
        {"-b", "513"},
        {"-b", "16384"},
        {"-b", "512x"},
        {"-b", "-512"},
        {"-s", "0"},
        {"-s", "-1"},
        {"-s", "nan"},
        {"-s", "inf"},
        {"-s", "1e9"},
        {"-s", ""},
        {"-o", ""},
        {"a.wav", "b.wav"},
        {"-s", "1", "a.wav"},
    };
    for (const auto& arguments : cases) {
        std::string shown;
        for (const std::string& a : arguments)
            shown += "'" + a + "' ";
        SCOPED_TRACE(shown);
        const Outcome run = render(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("usage: vm3d-render"), std::string::npos) << run.err;
        EXPECT_FALSE(exists(path("vm3d-render.wav")));
    }
}

TEST_F(RenderTest, LogOptionKeepsTheLibrarysLog)
{
    const Outcome run = render({"-s", "0.1", "-l", "render.log"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string log = read_text(path("render.log"));
    for (const char* line :
         {"_vm3dSetup - Started", "_vm3dSetSource: room searching",
          "_vm3dSetSource: fast searching", "***** Vellamore3D_luEngine shutdown completed. ****"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_LT(log.find("_vm3dSetup - Started"), log.find("shutdown completed"));
}

TEST_F(RenderTest, HelpGoesToStandardOutput)
{
    const Outcome run = render({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("usage: vm3d-render", 0), 0u);
    EXPECT_FALSE(exists(path("vm3d-render.wav")));
}

// Runs that cannot be done say why, exit with 1 and leave no output file.
TEST_F(RenderTest, FailuresAreNamedAndLeaveNoOutput)
{
    ASSERT_TRUE(write_sound(path("odd_rate.wav"), make_sound(12000, 0.1, {Signal::kNoise})));
    ASSERT_TRUE(write_sound(path("short.wav"), make_sound(48000, 0.1, {Signal::kNoise})));
    {
        std::ofstream not_audio(path("not_audio.wav"));
        not_audio << "this is not a sound file";
    }
    struct Case {
        std::vector<std::string> arguments;
        std::string output;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"missing.wav"}, "vm3d-render.wav", "missing.wav"},
        {{"not_audio.wav"}, "vm3d-render.wav", "not_audio.wav"},
        {{"-d", "no_such_set.bin"}, "vm3d-render.wav", "cannot open the HRTF data file"},
        {{"-d", "not_audio.wav"}, "vm3d-render.wav", "not_audio.wav"},
        {{"odd_rate.wav"}, "vm3d-render.wav", "no set at 12000 Hz"},
        // 256-sample HRIRs at 48000 Hz: a block of 200 neither exceeds nor divides them
        {{"-b", "200", "short.wav"}, "vm3d-render.wav", "block length 200"},
        {{"-o", "no_such_dir/out.wav"}, "no_such_dir/out.wav", "no_such_dir/out.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Outcome run = render(c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("usage:"), std::string::npos) << run.err;
        EXPECT_FALSE(exists(path(c.output)));
    }
}

// A write that fails part-way (here at a file size limit) leaves no truncated WAV behind.
TEST_F(RenderTest, WriteThatFailsPartWayLeavesNoFile)
{
    const Outcome run = render({"-o", "out.wav"}, "trap '' XFSZ; ulimit -f 64;");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("out.wav: "), std::string::npos) << run.err;
    EXPECT_FALSE(exists(path("out.wav")));
}

}  // namespace
