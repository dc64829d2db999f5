#ifndef VM3D_ENGINE_HRTF_HRTF_RESAMPLE_H
#define VM3D_ENGINE_HRTF_HRTF_RESAMPLE_H

#include <stdint.h>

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
 * (converters or working buffers, also when a buffer's sample count does not
 * fit an i32 or the rate would be reduced by more than 65536 times), INTERNAL_FAILURE (the converter used or produced another
 * number of samples than required). */
int32_t hrtf_convert_hrirs(const uint8_t* records, int64_t available, int32_t direction_count,
                           int32_t stored_length, float amplitude_scale, int32_t data_rate,
                           int32_t output_rate, int32_t hrir_length, float* const* left,
                           float* const* right);

#endif
