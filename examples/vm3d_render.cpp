// vm3d-render: an example host. It drives libvellamore3d through its exported functions
// alone, as a game would: it sets the engine up with an HRTF data file, creates one
// room-mode and one fast-mode source, moves both on circles around the listener while
// it renders a mono signal through them, and writes the mix as a stereo WAV file.
//
// The input is a sound file that libsndfile reads (the first channel of a multi-channel
// file) or, without one, a built-in signal of noise bursts. Rendering runs at the input's
// sample rate, so the data file must hold a set at that rate (engine type 4 does not
// resample). The output is 32-bit float WAV: the whole input, then the room's tail,
// rounded up to whole blocks.
#include <getopt.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <vellamore3d/vellamore3d.h>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The scene, in world units (metres: unit scale 1). The frame origin is the room's
// centre and the listener stands there, facing ahead (+z).
constexpr double kRoomSize[3] = {8.0, 3.0, 10.0};  // across, up, ahead
constexpr double kWallReflection = 0.8;
constexpr double kMinDistance = 0.25;
constexpr double kMaxDistance = 20.0;
constexpr double kResponseSeconds = 0.3;  // room impulse response, also the output's tail
constexpr int32_t kSupportOrder = 8;      // reflection orders rendered once at set-up
constexpr uint32_t kBuiltInRate = 48000;

// A source on a horizontal circle around the listener.
struct Path {
    const char* tag;
    uint8_t fast;
    double radius;
    double height;
    double turn_seconds;  // one turn; negative turns the other way
    double start_angle;   // radians from ahead towards the right
};

constexpr Path kPaths[] = {
    {"room", 0, 2.0, 0.0, 8.0, 0.0},
    {"fast", 1, 1.5, 0.5, -6.0, kPi},
};
constexpr int kSourceCount = sizeof(kPaths) / sizeof(kPaths[0]);
// Each source's share of the mix.
constexpr float kMixGain = 0.5f;

struct Options {
    std::string input;  // empty: the built-in signal
    std::string output = "vm3d-render.wav";
    std::string hrtf = VM3D_DEFAULT_HRTF;
    std::string log;  // empty: no log file
    uint32_t block_length = 512;
    double seconds = 4.0;  // length of the built-in signal
    bool seconds_given = false;
};

void usage(FILE* out)
{
    std::fprintf(out,
                 "usage: vm3d-render [-o OUT.wav] [-d HRTF_FILE] [-b BLOCK] [-s SECONDS] "
                 "[-l LOG_FILE] [INPUT]\n");
}

void help()
{
    usage(stdout);
    std::printf(
        "Renders INPUT (any sound file libsndfile reads; its first channel) or a built-in\n"
        "signal through a room-mode and a fast-mode source circling the listener, and\n"
        "writes the binaural mix as a stereo 32-bit float WAV at the input's rate.\n"
        "  -o, --output FILE   output WAV (default vm3d-render.wav)\n"
        "  -d, --hrtf FILE     HRTF data file (default %s)\n"
        "  -b, --block N       block length in frames, even, 128 to 8192 (default 512)\n"
        "  -s, --seconds S     length of the built-in signal, 0 < S <= 600 (default 4)\n"
        "  -l, --log FILE      write the library's log to FILE\n"
        "  -h, --help          this text\n"
        "The default data file holds sets at %s Hz.\n",
        VM3D_DEFAULT_HRTF, VM3D_DEFAULT_HRTF_RATES);
}

bool parse_block_length(const char* text, uint32_t* value)
{
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || parsed < 128 || parsed > 8192 ||
        parsed % 2 != 0)
        return false;
    *value = static_cast<uint32_t>(parsed);
    return true;
}

bool parse_seconds(const char* text, double* value)
{
    char* end = nullptr;
    const double parsed = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(parsed > 0.0 && parsed <= 600.0))
        return false;
    *value = parsed;
    return true;
}

// 0: run; 1: stop with success (help shown); 2: bad arguments (usage shown).
int parse_arguments(int argc, char** argv, Options* options)
{
    static const option kLong[] = {
        {"output", required_argument, nullptr, 'o'},
        {"hrtf", required_argument, nullptr, 'd'},
        {"block", required_argument, nullptr, 'b'},
        {"seconds", required_argument, nullptr, 's'},
        {"log", required_argument, nullptr, 'l'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    int c;
    while ((c = getopt_long(argc, argv, "o:d:b:s:l:h", kLong, nullptr)) != -1) {
        switch (c) {
        case 'o':
            options->output = optarg;
            break;
        case 'd':
            options->hrtf = optarg;
            break;
        case 'b':
            if (!parse_block_length(optarg, &options->block_length)) {
                std::fprintf(stderr, "vm3d-render: bad block length '%s'\n", optarg);
                usage(stderr);
                return 2;
            }
            break;
        case 's':
            if (!parse_seconds(optarg, &options->seconds)) {
                std::fprintf(stderr, "vm3d-render: bad length in seconds '%s'\n", optarg);
                usage(stderr);
                return 2;
            }
            options->seconds_given = true;
            break;
        case 'l':
            options->log = optarg;
            break;
        case 'h':
            help();
            return 1;
        default:  // getopt_long has named the bad option
            usage(stderr);
            return 2;
        }
    }
    if (argc - optind > 1) {
        std::fprintf(stderr, "vm3d-render: one input file at most\n");
        usage(stderr);
        return 2;
    }
    if (argc - optind == 1)
        options->input = argv[optind];
    if (!options->input.empty() && options->seconds_given) {
        std::fprintf(stderr, "vm3d-render: --seconds applies to the built-in signal only\n");
        usage(stderr);
        return 2;
    }
    if (options->output.empty() || options->hrtf.empty()) {
        usage(stderr);
        return 2;
    }
    return 0;
}

// What a failed answer means to the user of this program.
std::string describe(int result, uint32_t rate, uint32_t block_length)
{
    char text[200];
    switch (result) {
    case VM3D_RESULT_HRTF_OPEN_FAILURE:
        return "cannot open the HRTF data file";
    case VM3D_RESULT_HRTF_IFAILURE:
        return "cannot read the HRTF data file, or it is malformed";
    case VM3D_RESULT_HRTF_READ_FAILURE:
    case VM3D_RESULT_HRTF_DATA_DAMAGE:
    case VM3D_RESULT_HRTF_FORMAT_UNSUPP:
        return "the HRTF data file is damaged or of an unknown format";
    case VM3D_RESULT_HRTF_FREQ_MISMATCH:
        std::snprintf(text, sizeof(text),
                      "the HRTF data file holds no set at %u Hz; resample the input to a rate "
                      "the file holds",
                      rate);
        return text;
    case VM3D_RESULT_INVALID_BLOCK_SIZE:
        std::snprintf(text, sizeof(text),
                      "block length %u does not suit the data set's HRIR length (it must be "
                      "longer than the HRIRs or divide their length)",
                      block_length);
        return text;
    default:
        std::snprintf(text, sizeof(text), "the library answered %d", result);
        return text;
    }
}

// The built-in signal: 120 ms noise bursts every 300 ms with 5 ms raised-cosine edges,
// at -12 dBFS peak, from a fixed linear congruential generator (the same every run).
class BurstSignal {
public:
    explicit BurstSignal(uint32_t rate) : rate_(rate) {}

    float next()
    {
        const double t = static_cast<double>(frame_++) / rate_;
        const double phase = std::fmod(t, 0.3);
        state_ = state_ * 1664525u + 1013904223u;
        const double noise = static_cast<double>(state_ >> 8) / 8388608.0 - 1.0;
        constexpr double kEdge = 0.005, kLength = 0.12;
        double envelope = 0.0;
        if (phase < kEdge)
            envelope = 0.5 - 0.5 * std::cos(kPi * phase / kEdge);
        else if (phase < kLength - kEdge)
            envelope = 1.0;
        else if (phase < kLength)
            envelope = 0.5 - 0.5 * std::cos(kPi * (kLength - phase) / kEdge);
        return static_cast<float>(0.25 * envelope * noise);
    }

private:
    uint32_t rate_;
    uint64_t frame_ = 0;
    uint32_t state_ = 22222u;
};

// Sets up, loads the data set and creates the sources; on failure prints why and shuts
// the engine down again.
bool start_engine(const Options& options, uint32_t rate)
{
    const bool logging = !options.log.empty();
    // The folder and the file name are joined as they stand: the whole path goes in the
    // file name.
    _vm3dSetup(0.0875, 0.0, 0.0, 1.0, VM3D_ENGINE_GENERIC, options.block_length, logging ? 1u : 0u,
               rate, "", options.hrtf.c_str(), "", logging ? options.log.c_str() : "");
    int result = _vm3dStart3DSoundEngine();
    if (result != VM3D_RESULT_SUCCESS) {
        std::fprintf(stderr, "vm3d-render: %s: %s\n", options.hrtf.c_str(),
                     describe(result, rate, options.block_length).c_str());
        _vm3dShutdown3DSoundEngine();
        return false;
    }
    for (const Path& path : kPaths) {
        result = _vm3dSetSoundSource(
            path.tag, kRoomSize[0], kRoomSize[1], kRoomSize[2], kWallReflection, kWallReflection,
            kWallReflection, kWallReflection, kWallReflection, kWallReflection, 0.0, kMinDistance,
            kMaxDistance, kResponseSeconds, kSupportOrder, path.fast, 0);
        if (result != VM3D_RESULT_SUCCESS) {
            std::fprintf(stderr, "vm3d-render: cannot create the %s source: %s\n", path.tag,
                         describe(result, rate, options.block_length).c_str());
            _vm3dShutdown3DSoundEngine();
            return false;
        }
        // Before the first pose update, so that the fast source's distance gain starts
        // from this level too.
        _vm3dSetVolume(path.tag, 1.0f);
    }
    return true;
}

void stop_engine()
{
    for (const Path& path : kPaths)
        _vm3dDestroySource(path.tag);
    _vm3dShutdown3DSoundEngine();
}

void place(const Path& path, double seconds)
{
    const double angle = path.start_angle + 2.0 * kPi * seconds / path.turn_seconds;
    const double x = path.radius * std::sin(angle);
    const double z = path.radius * std::cos(angle);
    // frame origin, source, listener (all world), then the listener's quaternion (facing
    // ahead)
    _vm3dUpdateSourcePosition(path.tag, 0.0, 0.0, 0.0, x, path.height, z, 0.0, 0.0, 0.0, 1.0, 0.0,
                              0.0, 0.0);
}

// Reads the input's first channel block by block, or makes the built-in signal.
class Input {
public:
    ~Input()
    {
        if (file_)
            sf_close(file_);
    }

    bool open(const Options& options)
    {
        if (options.input.empty()) {
            rate_ = kBuiltInRate;
            frames_ = static_cast<uint64_t>(std::llround(options.seconds * rate_));
            burst_.reset(new BurstSignal(rate_));
            return true;
        }
        SF_INFO info;
        std::memset(&info, 0, sizeof(info));
        file_ = sf_open(options.input.c_str(), SFM_READ, &info);
        if (!file_) {
            std::fprintf(stderr, "vm3d-render: %s: %s\n", options.input.c_str(),
                         sf_strerror(nullptr));
            return false;
        }
        if (info.channels < 1 || info.samplerate < 1 || info.frames < 0) {
            std::fprintf(stderr, "vm3d-render: %s: no audio to render\n", options.input.c_str());
            return false;
        }
        if (info.channels > 1)
            std::fprintf(stderr, "vm3d-render: %s has %d channels; rendering the first\n",
                         options.input.c_str(), info.channels);
        channels_ = info.channels;
        rate_ = static_cast<uint32_t>(info.samplerate);
        frames_ = static_cast<uint64_t>(info.frames);
        return true;
    }

    uint32_t rate() const { return rate_; }
    uint64_t frames() const { return frames_; }

    // Fills mono[0..n) with the next n frames, zeros past the end.
    void read(float* mono, uint32_t n)
    {
        uint32_t got = 0;
        if (burst_) {
            for (; got < n && delivered_ < frames_; ++got, ++delivered_)
                mono[got] = burst_->next();
        } else if (file_) {
            frame_buffer_.resize(static_cast<size_t>(n) * static_cast<size_t>(channels_));
            const sf_count_t read = sf_readf_float(file_, frame_buffer_.data(), n);
            for (; static_cast<sf_count_t>(got) < read; ++got)
                mono[got] = frame_buffer_[static_cast<size_t>(got) * channels_];
        }
        for (; got < n; ++got)
            mono[got] = 0.0f;
    }

private:
    SNDFILE* file_ = nullptr;
    std::unique_ptr<BurstSignal> burst_;
    std::vector<float> frame_buffer_;
    int channels_ = 1;
    uint32_t rate_ = 0;
    uint64_t frames_ = 0;
    uint64_t delivered_ = 0;
};

class Progress {
public:
    explicit Progress(uint64_t blocks) : blocks_(blocks), shown_(isatty(STDERR_FILENO) != 0) {}

    void update(uint64_t done)
    {
        if (!shown_)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (done != blocks_ && now - last_ < std::chrono::milliseconds(100))
            return;
        last_ = now;
        std::fprintf(stderr, "\rvm3d-render: block %llu of %llu (%3d%%)",
                     static_cast<unsigned long long>(done),
                     static_cast<unsigned long long>(blocks_),
                     blocks_ ? static_cast<int>(100 * done / blocks_) : 100);
        std::fflush(stderr);
    }

    void finish()
    {
        if (shown_)
            std::fprintf(stderr, "\r\033[K");
    }

private:
    uint64_t blocks_;
    bool shown_;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    const int parsed = parse_arguments(argc, argv, &options);
    if (parsed != 0)
        return parsed == 1 ? 0 : 2;

    Input input;
    if (!input.open(options))
        return 1;
    const uint32_t rate = input.rate();
    const uint32_t b = options.block_length;
    const uint64_t tail = static_cast<uint64_t>(std::ceil(kResponseSeconds * rate));
    const uint64_t blocks = (input.frames() + tail + b - 1) / b;

    if (!start_engine(options, rate))
        return 1;

    SF_INFO out_info;
    std::memset(&out_info, 0, sizeof(out_info));
    out_info.samplerate = static_cast<int>(rate);
    out_info.channels = 2;
    out_info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* out = sf_open(options.output.c_str(), SFM_WRITE, &out_info);
    if (!out) {
        std::fprintf(stderr, "vm3d-render: %s: %s\n", options.output.c_str(), sf_strerror(nullptr));
        stop_engine();
        return 1;
    }

    std::vector<float> mono(b), mix(2 * static_cast<size_t>(b)), block(mix.size());
    Progress progress(blocks);
    std::chrono::steady_clock::duration busy{};
    float peak = 0.0f;
    bool ok = true;
    for (uint64_t n = 0; n < blocks && ok; ++n) {
        input.read(mono.data(), b);
        std::fill(mix.begin(), mix.end(), 0.0f);
        const double now = (static_cast<double>(n) + 0.5) * b / rate;
        for (const Path& path : kPaths) {
            for (uint32_t i = 0; i < b; ++i) {
                block[2 * i] = mono[i];
                block[2 * i + 1] = 0.0f;
            }
            const auto start = std::chrono::steady_clock::now();
            place(path, now);
            const int result =
                _vm3dConvertSoundTo3D(path.tag, block.data(), static_cast<uint32_t>(block.size()));
            busy += std::chrono::steady_clock::now() - start;
            if (result != VM3D_RESULT_SUCCESS) {
                progress.finish();
                std::fprintf(stderr, "vm3d-render: block %llu of the %s source failed: %s\n",
                             static_cast<unsigned long long>(n), path.tag,
                             describe(result, rate, b).c_str());
                ok = false;
                break;
            }
            for (size_t i = 0; i < mix.size(); ++i)
                mix[i] += kMixGain * block[i];
        }
        if (!ok)
            break;
        for (float v : mix)
            peak = std::fmax(peak, std::fabs(v));
        if (sf_writef_float(out, mix.data(), b) != b) {
            progress.finish();
            std::fprintf(stderr, "vm3d-render: %s: %s\n", options.output.c_str(), sf_strerror(out));
            ok = false;
        }
        progress.update(n + 1);
    }
    progress.finish();
    stop_engine();
    if (sf_close(out) != 0 && ok) {
        std::fprintf(stderr, "vm3d-render: %s: cannot finish the file\n", options.output.c_str());
        ok = false;
    }
    if (!ok) {
        // Leave no truncated WAV behind; a device or pipe given as the output stays.
        struct stat st;
        if (stat(options.output.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            std::remove(options.output.c_str());
        return 1;
    }

    const double audio_seconds = static_cast<double>(blocks) * b / rate;
    const double busy_seconds = std::chrono::duration<double>(busy).count();
    const double peak_db = peak > 0.0f ? 20.0 * std::log10(peak) : -INFINITY;
    std::printf(
        "vm3d-render: %llu blocks of %u frames, %d sources, %.2f s at %u Hz, "
        "real-time factor %.1f, peak %.1f dBFS -> %s\n",
        static_cast<unsigned long long>(blocks), b, kSourceCount, audio_seconds, rate,
        busy_seconds > 0.0 ? audio_seconds / busy_seconds : 0.0, peak_db, options.output.c_str());
    return 0;
}
