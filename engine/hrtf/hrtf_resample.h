#ifndef VM3D_ENGINE_HRTF_HRTF_RESAMPLE_H
#define VM3D_ENGINE_HRTF_HRTF_RESAMPLE_H

#include <stdint.h>

/* Largest rate ratio, either way, that the loader converts: 8 kHz to
 * 192 kHz, the widest span of measured sets and audio outputs, is 24.
 * Beyond it a few bytes of file could ask for gigabytes of converter output
 * (a data rate of 1 Hz makes r = 48000), and libresample's filter, which
 * grows as 1 / r when it reduces the rate, for megabytes of converter state. */
#define HRTF_MAX_RESAMPLE_RATIO 24.0

/* Bound of the conversion's working buffers (both ears' inputs and outputs)
 * as a multiple of the data set plus its unpacked inner block. Measured sets
 * stay far below it (1 to 3.5 times, 8 kHz to 192 kHz either way); a set of
 * a few samples per direction, whose filter gap of up to 885 samples is many
 * times its length, can exceed it. */
#define HRTF_RESAMPLE_WORK_FACTOR 16

/* HRIR length at the output rate: floor(L * r + 0.5) with r = output_rate /
 * data_rate in f64, or 0 when the data rate or L is 0 or below or the length
 * does not fit an i32 (the loader then refuses the block). */
int32_t hrtf_output_length(int32_t stored_length, int32_t data_rate, int32_t output_rate);

/* Fills the HRIRs of a data set from the N direction records that start at
 * `records` (each L frames of an i16 left and an i16 right sample, `available`
 * bytes from there to the end of the inner block): every sample times
 * amplitude_scale * 2^-15 in f32, then, when the rates differ, resampled to
 * the output rate with libresample, all directions of one ear in one call,
 * separated by a gap of the two filter widths plus one. left[d] and right[d]
 * receive hrir_length samples each.
 * Codes: HRTF_IFAILURE (a record ends past the block), MALLOC_FAILURE
 * (converters or working buffers; also, before any converter exists, a rate
 * ratio beyond HRTF_MAX_RESAMPLE_RATIO either way, and, before any buffer
 * exists, buffers whose sample count does not fit an i32 or whose bytes pass
 * `working_limit`), INTERNAL_FAILURE (the converter used or produced another
 * number of samples than required). */
int32_t hrtf_convert_hrirs(const uint8_t* records, int64_t available, int32_t direction_count,
                           int32_t stored_length, float amplitude_scale, int32_t data_rate,
                           int32_t output_rate, int32_t hrir_length, uint64_t working_limit,
                           float* const* left, float* const* right);

#endif
