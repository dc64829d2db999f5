/*
 * Turns the interleaved 16-bit records of an inner block into one float HRIR per direction and ear
 * at the output rate. The output length must be computed first, because the conversion takes it as
 * an argument and only checks that each slice of that length fits. All directions of an ear lie in
 * one zero-padded buffer, which is resampled as a whole and then cut at rounded multiples of the
 * converted stride. The converters and buffers of a run sit in one resample_work, released on
 * every exit once it has been set up.
 */
#include "engine/hrtf/hrtf_resample.h"

#include <libresample.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "vellamore3d/engine.h"

int32_t hrtf_output_length(int32_t stored_length, int32_t data_rate, int32_t output_rate)
{
    if (data_rate <= 0 || stored_length <= 0)
        return 0;
    const double r = (double)output_rate / (double)data_rate;
    // Rounds to the nearest sample: 128 samples from 44100 to 48000 Hz give 139.32, so 139.
    const double length = floor((double)stored_length * r + 0.5);
    // Tested before the cast, which is undefined for a value outside the i32 range. A negative
    // output rate passes with a negative length, which the loader refuses along with 0.
    if (!(length >= (double)INT32_MIN && length <= (double)INT32_MAX))
        return 0;
    return (int32_t)length;
}

/* Working state of one conversion: a converter per ear and, per ear, the
 * input of all directions back to back and the converter's output. */
typedef struct resample_work {
    void* converter[2];
    float* input[2];
    float* output[2];
} resample_work;

// Works on a partly filled state as long as it was zeroed first: a converter that was not opened
// is skipped, and free ignores null.
static void release_work(resample_work* work)
{
    for (int ear = 0; ear < 2; ++ear) {
        if (work->converter[ear])
            resample_close(work->converter[ear]);
        free(work->input[ear]);
        free(work->output[ear]);
    }
}

static int16_t read_i16(const uint8_t* p)
{
    // Assembled as unsigned bytes, so the host's byte order does not matter: FF FF becomes 65535
    // and then -1.
    return (int16_t)(uint16_t)((uint16_t)p[0] | ((uint16_t)p[1] << 8));
}

/* Writes direction d's L converted samples of both ears at d * stride of the
 * two input buffers; the rest of each stride stays zero. */
static void convert_records(const uint8_t* records, int64_t direction_count, int64_t stored_length,
                            int64_t stride, float scale, float* left, float* right)
{
    for (int64_t d = 0; d < direction_count; ++d) {
        const uint8_t* frame = records + 4 * stored_length * d;
        float* l = left + d * stride;
        float* r = right + d * stride;
        for (int64_t t = 0; t < stored_length; ++t, frame += 4) {
            l[t] = (float)read_i16(frame) * scale;
            r[t] = (float)read_i16(frame + 2) * scale;
        }
    }
}

int32_t hrtf_convert_hrirs(const uint8_t* records, int64_t available, int32_t direction_count,
                           int32_t stored_length, float amplitude_scale, int32_t data_rate,
                           int32_t output_rate, int32_t hrir_length, uint64_t working_limit,
                           float* const* left, float* const* right)
{
    // The loader has already checked that two f64 tables of n entries fit a block of at most
    // INT32_MAX bytes. That keeps n below 2^27, so 4 * l * n cannot overflow 64 bits.
    const int64_t n = direction_count;
    const int64_t l = stored_length;
    /* Every record must end inside the block before any of them is read. */
    if (available < 0 || 4 * l * n > available)
        return HRTF_IFAILURE;

    const double r = (double)output_rate / (double)data_rate;
    const int equal_rates = output_rate == data_rate;
    if (!equal_rates && !(r >= 1.0 / HRTF_MAX_RESAMPLE_RATIO && r <= HRTF_MAX_RESAMPLE_RATIO))
        return MALLOC_FAILURE;
    resample_work work;
    memset(&work, 0, sizeof(work));
    for (int ear = 0; ear < 2; ++ear) {
        work.converter[ear] = resample_open(1, r, r);
        if (!work.converter[ear]) {
            release_work(&work);
            return MALLOC_FAILURE;
        }
    }
    // The zeros between directions keep the filter from mixing the tail of one HRIR into the start
    // of the next. Equal rates run no filter and need no gap.
    const int64_t gap = equal_rates ? 0
                                    : (int64_t)resample_get_filter_width(work.converter[0]) + 1 +
                                          (int64_t)resample_get_filter_width(work.converter[1]);
    const int64_t stride = l + gap;
    const int64_t input_count = n * stride;
    const double output_count_f = floor((double)input_count * r + 0.5);
    /* libresample counts samples in an int. */
    if (input_count > INT32_MAX || !(output_count_f >= 0.0 && output_count_f <= INT32_MAX)) {
        release_work(&work);
        return MALLOC_FAILURE;
    }
    const int64_t output_count = (int64_t)output_count_f;
    const uint64_t working_bytes =
        2u * sizeof(float) * (uint64_t)(input_count + (equal_rates ? 0 : output_count));
    if (working_bytes > working_limit) {
        release_work(&work);
        return MALLOC_FAILURE;
    }

    for (int ear = 0; ear < 2; ++ear) {
        // The zeros from calloc are needed, since convert_records writes only the first L samples
        // of each stride.
        work.input[ear] = (float*)calloc((size_t)input_count, sizeof(float));
        if (!equal_rates)
            work.output[ear] =
                (float*)malloc((size_t)(output_count > 0 ? output_count : 1) * sizeof(float));
        if (!work.input[ear] || (!equal_rates && !work.output[ear])) {
            release_work(&work);
            return MALLOC_FAILURE;
        }
    }

    const float scale = amplitude_scale * (1.0f / 32768.0f);
    convert_records(records, n, l, stride, scale, work.input[0], work.input[1]);

    // At equal rates the scaled input is already the result: r is 1, the stride is L and
    // output_count equals input_count.
    const float* result[2] = {work.input[0], work.input[1]};
    if (!equal_rates) {
        /* Left ear first; its counts are checked before the right ear runs. */
        for (int ear = 0; ear < 2; ++ear) {
            int used = 0;
            // The 1 after the input count marks this as the last input, so the converter also
            // flushes its tail.
            const int produced =
                resample_process(work.converter[ear], r, work.input[ear], (int)input_count, 1,
                                 &used, work.output[ear], (int)output_count);
            // A shortfall would leave part of the malloc'd output unwritten, and the slices below
            // would copy it.
            if (used != input_count || produced != output_count) {
                release_work(&work);
                return INTERNAL_FAILURE;
            }
            result[ear] = work.output[ear];
        }
    }

    const double step = (double)stride * r;
    for (int64_t i = 0; i < n; ++i) {
        // Each start is rounded from i * step, so errors do not add up. With a stride of 185 from
        // 44100 to 48000 Hz the step is 201.36, and the starts are 0, 201, 403 and 604.
        const int64_t start = (int64_t)floor((double)i * step + 0.5);
        /* Guards the copy: each HRIR must lie inside the converted output. */
        if (start < 0 || start + hrir_length > output_count) {
            release_work(&work);
            return INTERNAL_FAILURE;
        }
        memcpy(left[i], result[0] + start, sizeof(float) * (size_t)hrir_length);
        memcpy(right[i], result[1] + start, sizeof(float) * (size_t)hrir_length);
    }
    release_work(&work);
    return ENGINE_SUCCESS;
}
