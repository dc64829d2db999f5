#ifndef VM3D_FUZZ_CALL_SEQUENCE_SEEDS_H
#define VM3D_FUZZ_CALL_SEQUENCE_SEEDS_H
// Seeds of the call-sequence target: typical sessions of several engine
// types (Unity with effect instances, generic, caller blocks, the memory
// image, resampling), a few bad orders and stored failures, so that fuzzing
// starts from deep states. Each is written twice: with short HRIRs, and
// named <seed>-long-hrirs, in the share of the inputs with long ones.

#include <filesystem>

namespace vm3d_fuzz {

// Writes the seeds into `folder` (created when missing); false when one
// cannot be written.
bool write_call_sequence_seeds(const std::filesystem::path& folder);

}  // namespace vm3d_fuzz

#endif
