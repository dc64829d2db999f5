#include "engine/render/fast_renderer.h"

#include <emmintrin.h>
#include <string.h>

#include "engine/hrtf/direction_lookup.h"
#include "engine/hrtf/partition_count.h"
#include "engine/render/complex_mac.h"
#include "engine/render/work_area_frames.h"

int32_t fast_submit_idata(const source_params*, work_area* work, const float* in)
{
    memcpy(work->fast_input, in, sizeof(float) * (size_t)work->block_length);
    return ENGINE_SUCCESS;
}

/* The hash must hold spectra for this work area's block length and partition
 * count and for this data set. The partition count follows from the other
 * fields; it is compared too because the work area was sized from the HRIR
 * length at preparation, and a hash with fewer partitions would be read past
 * its end. */
static int32_t hash_suits(const work_area* work, const hrtf_data* hrtf, const hrtf_hash* hash)
{
    if (hash->block_length != work->block_length || hash->sample_rate != hrtf->sample_rate ||
        hash->hrir_length != hrtf->hrir_length || hash->direction_count != hrtf->direction_count)
        return 0;
    int32_t partitions;
    hrir_partition_count(hash->hrir_length, hash->block_length, &partitions);
    return partitions == work->fast_partitions;
}

/* Sum over every delay-line slot of input spectrum times conjugate partition
 * spectrum of one direction into `sum`, then the backward plan that turns
 * `sum` into its result frame. The first product is stored rather than added
 * to a cleared sum (the same values, zeros' signs apart). */
static void convolve_direction(const work_area* work, fftwf_complex* const* partitions,
                               fftwf_complex* sum, fftwf_plan backward, fftwf_complex* result)
{
    const int32_t n = 2 * work->block_length;
    complex_mul_conj(work->fast_input_spectra[0], partitions[0], sum, n);
    for (int32_t k = 1; k < work->fast_partitions; ++k)
        complex_mac_conj(work->fast_input_spectra[k], partitions[k], sum, n);
    fftwf_execute_dft(backward, sum, result);
}

/* Division by 2B. When 2B is a power of two its reciprocal is exact and the
 * product equals the quotient, so the multiplication is used. */
typedef struct output_scale {
    int32_t exact;
    float scale;
    float inverse;
} output_scale;

static output_scale make_scale(int32_t b)
{
    const int32_t n = 2 * b;
    output_scale s;
    s.exact = (n & (n - 1)) == 0;
    s.scale = (float)n;
    s.inverse = 1.0f / s.scale;
    return s;
}

static inline __m128 scale4(__m128 x, const output_scale* s)
{
    return s->exact ? _mm_mul_ps(x, _mm_set1_ps(s->inverse)) : _mm_div_ps(x, _mm_set1_ps(s->scale));
}

static inline float scale1(float x, const output_scale* s)
{
    return s->exact ? x * s->inverse : x / s->scale;
}

/* Real and imaginary parts of four consecutive complex values. */
static inline void load_split(const fftwf_complex* p, __m128* re, __m128* im)
{
    const __m128 lo = _mm_loadu_ps(&p[0][0]);
    const __m128 hi = _mm_loadu_ps(&p[2][0]);
    *re = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    *im = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
}

/* Output samples [from, b) of one direction alone: sample i is element
 * (B + i + 1) mod 2B, left from the real part, right from the negated
 * imaginary part, each over 2B. */
static void write_single(const fftwf_complex* result, int32_t b, int32_t from, output_scale scale,
                         float* out_left, float* out_right)
{
    const output_scale* s = &scale;             /* a local copy: the stores cannot alias it */
    const fftwf_complex* tail = result + b + 1; /* element of sample i, for i < B-1 */
    int32_t i = from;
    for (; i + 4 <= b - 1; i += 4) {
        __m128 re, im;
        load_split(tail + i, &re, &im);
        _mm_storeu_ps(out_left + i, scale4(re, s));
        _mm_storeu_ps(out_right + i, scale4(_mm_xor_ps(im, _mm_set1_ps(-0.0f)), s));
    }
    for (; i < b - 1; ++i) {
        out_left[i] = scale1(tail[i][0], s);
        out_right[i] = scale1(-tail[i][1], s);
    }
    if (from <= b - 1) {
        out_left[b - 1] = scale1(result[0][0], s);
        out_right[b - 1] = scale1(-result[0][1], s);
    }
}

/* Linear crossfade over the first n samples (0 < n <= B): w = i / n in single
 * precision, ((1 - w) old + w new) over 2B; from sample n on the weight is 1
 * and the new direction alone gives the output. */
static void write_crossfade(const fftwf_complex* old_result, const fftwf_complex* new_result,
                            int32_t b, int32_t n, output_scale scale, float* out_left,
                            float* out_right)
{
    const output_scale* s = &scale;
    const float length = (float)n;
    const int32_t fade_end = n < b - 1 ? n : b - 1; /* samples with j = B + i + 1 */
    const fftwf_complex* old_tail = old_result + b + 1;
    const fftwf_complex* new_tail = new_result + b + 1;
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 vlength = _mm_set1_ps(length);
    int32_t i = 0;
    for (; i + 4 <= fade_end; i += 4) {
        const __m128 w =
            _mm_div_ps(_mm_cvtepi32_ps(_mm_setr_epi32(i, i + 1, i + 2, i + 3)), vlength);
        const __m128 v = _mm_sub_ps(one, w);
        __m128 old_re, old_im, new_re, new_im;
        load_split(old_tail + i, &old_re, &old_im);
        load_split(new_tail + i, &new_re, &new_im);
        const __m128 re = _mm_add_ps(_mm_mul_ps(v, old_re), _mm_mul_ps(w, new_re));
        const __m128 im = _mm_add_ps(_mm_mul_ps(v, old_im), _mm_mul_ps(w, new_im));
        _mm_storeu_ps(out_left + i, scale4(re, s));
        _mm_storeu_ps(out_right + i, scale4(_mm_xor_ps(im, _mm_set1_ps(-0.0f)), s));
    }
    for (; i < n; ++i) {
        const int32_t j = (b + i + 1) % (2 * b);
        const float w = (float)i / length;
        const float v = 1.0f - w;
        out_left[i] = scale1(v * old_result[j][0] + w * new_result[j][0], s);
        out_right[i] = scale1(-(v * old_result[j][1] + w * new_result[j][1]), s);
    }
    write_single(new_result, b, n, scale, out_left, out_right);
}

/* Input frame: the previous block, then the current one, each in the real
 * parts. Nothing can fail after this, so the current block is kept as the
 * next block's previous one in the same pass. */
static void build_input_frame(work_area* work)
{
    const int32_t b = work->block_length;
    float* frame = &work->fast_frame[0][0];
    float* previous = &work->fast_previous_block[0][0];
    const float* in = work->fast_input;
    const __m128 zero = _mm_setzero_ps();
    int32_t i = 0;
    for (; i + 4 <= b; i += 4) {
        const __m128 samples = _mm_loadu_ps(in + i);
        const __m128 lo = _mm_unpacklo_ps(samples, zero);
        const __m128 hi = _mm_unpackhi_ps(samples, zero);
        _mm_storeu_ps(frame + 2 * i, _mm_loadu_ps(previous + 2 * i));
        _mm_storeu_ps(frame + 2 * i + 4, _mm_loadu_ps(previous + 2 * i + 4));
        _mm_storeu_ps(frame + 2 * (b + i), lo);
        _mm_storeu_ps(frame + 2 * (b + i) + 4, hi);
        _mm_storeu_ps(previous + 2 * i, lo);
        _mm_storeu_ps(previous + 2 * i + 4, hi);
    }
    for (; i < b; ++i) {
        frame[2 * i] = previous[2 * i];
        frame[2 * i + 1] = previous[2 * i + 1];
        frame[2 * (b + i)] = in[i];
        frame[2 * (b + i) + 1] = 0.0f;
        previous[2 * i] = in[i];
        previous[2 * i + 1] = 0.0f;
    }
}

int32_t fast_produce_odata(const source_params* params, work_area* work, const hrtf_data* hrtf,
                           const hrtf_hash* hash, float* out_left, float* out_right)
{
    if (!hash)
        return NULL_ARGUMENT;
    if (hash->magic != HRTF_HASH_MAGIC)
        return HRTF_HASH_NONINIT;
    if (!hash_suits(work, hrtf, hash))
        return UNSUITABLE_HASH;

    memcpy(work->current_source_position, params->geometry.source_position,
           sizeof(work->current_source_position));

    /* Both lookups come before anything carried from block to block is
     * touched, so a failed block leaves the state as it was. A static source
     * repeats the previous position exactly; the lookup is a pure function of
     * the position, so its answer is taken once. The memo carries the
     * trigonometry of the previous block's lookup, which the old direction
     * repeats and the new one mostly shares (the same grid cell). */
    direction_memo* memo = &work->lookup_memo;
    const int32_t d_old = nearest_hrtf_direction_memo(hrtf, work->previous_source_position, memo);
    if (d_old < 0)
        return INTERNAL_FAILURE;
    const int32_t d_new =
        memcmp(work->previous_source_position, work->current_source_position,
               sizeof(work->current_source_position)) == 0
            ? d_old
            : nearest_hrtf_direction_memo(hrtf, work->current_source_position, memo);
    if (d_new < 0)
        return INTERNAL_FAILURE;

    const int32_t b = work->block_length;
    const int32_t p2 = work->fast_partitions;

    build_input_frame(work);

    /* Delay line: drop the oldest spectrum, transform the frame into the
     * newest slot (the plan's output). */
    for (int32_t k = 0; k + 1 < p2; ++k)
        memcpy(work->fast_input_spectra[k], work->fast_input_spectra[k + 1],
               sizeof(fftwf_complex) * (size_t)(2 * b));
    fftwf_execute(work->fast_plans[FAST_PLAN_FORWARD]);

    const int32_t n = work->have_previous_direction ? params->crossfade_length : 0;

    /* When the direction has not changed, the old-direction pass would give
     * the new-direction result again and the crossfade would change nothing
     * but rounding; it is then left out. */
    /* The input frame is spent once transformed (its current block is
     * already kept as the next previous one), so the new direction's result
     * goes there, into memory this block has just used, rather than into a
     * buffer of its own; FFTW runs a plan on other arrays of the same
     * alignment. */
    fftwf_complex* new_result = fftwf_alignment_of(&work->fast_frame[0][0]) ==
                                        fftwf_alignment_of(&work->fast_new_result[0][0])
                                    ? work->fast_frame
                                    : work->fast_new_result;
    convolve_direction(work, hash->spectra[d_new], work->fast_new_sum,
                       work->fast_plans[FAST_PLAN_NEW_BACKWARD], new_result);
    const output_scale scale = make_scale(b);
    if (n != 0 && d_old != d_new) {
        convolve_direction(work, hash->spectra[d_old], work->fast_old_sum,
                           work->fast_plans[FAST_PLAN_OLD_BACKWARD], work->fast_old_result);
        write_crossfade(work->fast_old_result, new_result, b, n, scale, out_left, out_right);
    } else {
        write_single(new_result, b, 0, scale, out_left, out_right);
    }

    memcpy(work->previous_source_position, work->current_source_position,
           sizeof(work->previous_source_position));
    work->have_previous_direction = 1;
    return ENGINE_SUCCESS;
}
