/*
 * Converts world-frame poses to the engine frame, stores them in the source's geometry block and
 * derives a fast source's volume from its distance. The pose updates take the block lock; the
 * butterfly variant maps in place, while the others hand over to MapPoseUnity or MapPoseAngles,
 * which take no lock themselves. Positions and orientation are written first; for a fast source
 * the source position is then replaced by head coordinates and the gain is computed from the raw
 * world positions. That gain scales a base level held in one atomic word, so repeated updates do
 * not compound.
 */
#include "host/pose_mapping.h"

#include <cmath>
#include <cstring>

#include "host/lu_source.h"
#include "host/source_settings.h"

// out must not be the origin array, because out[1] is written before origin[1] is read. With the
// origin at zero and a scale of 1, the point (1, 2, 3) becomes (1, -3, -2).
void WorldToEngineFrame(const double origin[3], double p1, double p2, double p3, double scale,
                        double out[3])
{
    out[0] = (p1 - origin[0]) * scale;
    out[1] = (origin[2] - p3) * scale;
    out[2] = (origin[1] - p2) * scale;
}

// How far past 1 the sine of the second angle may come from a unit quaternion
// by rounding alone: a few units in the last place of a single-precision
// normalisation (about 1.0000001 at a 90-degree roll). Anything further is no
// unit quaternion and keeps its not-a-number angle.
static const double kUnitSineTolerance = 1e-6;

// The angles come out in the order RotateIntoHead reads them. For example, q1 = q3 = sqrt(1/2)
// with the others 0 gives about (pi/2, 0, 0).
void QuaternionToAngles(double q1, double q2, double q3, double q4, double angles[3])
{
    angles[0] = std::atan2(2.0 * q1 * q3 - 2.0 * q2 * q4, 1.0 - 2.0 * q4 * q4 - 2.0 * q3 * q3);
    double sine = 2.0 * q1 * q4 + 2.0 * q2 * q3;
    // asin has no result outside -1 to 1: a sine of 1.0000001 is cut to 1 and gives pi/2, while
    // 1.01 goes through and gives not-a-number.
    if (std::fabs(sine) > 1.0 && std::fabs(sine) <= 1.0 + kUnitSineTolerance)
        sine = sine > 0.0 ? 1.0 : -1.0;
    angles[1] = std::asin(sine);
    angles[2] = std::atan2(2.0 * q3 * q4 - 2.0 * q1 * q2, 1.0 - 2.0 * q2 * q2 - 2.0 * q4 * q4);
}

// out must not overlap d, since out[0] is stored before d[0] is read for the other rows. Angles of
// (pi/2, 0, 0) turn d = (1, 0, 0) into (0, -1, 0).
void RotateIntoHead(const double angles[3], const double d[3], double out[3])
{
    const double c1 = std::cos(angles[0]), s1 = std::sin(angles[0]);
    const double c2 = std::cos(angles[1]), s2 = std::sin(angles[1]);
    const double c3 = std::cos(angles[2]), s3 = std::sin(angles[2]);
    const double r11 = c1 * c2, r12 = c1 * s2 * s3 - s1 * c3, r13 = c1 * s2 * c3 + s1 * s3;
    const double r21 = s1 * c2, r22 = s1 * s2 * s3 + c1 * c3, r23 = s1 * s2 * c3 - c1 * s3;
    const double r31 = -s2, r32 = c2 * s3, r33 = c2 * c3;
    // These are the cofactors of R, already transposed. No division by the determinant is needed,
    // because it is 1 for a rotation.
    const double m11 = r22 * r33 - r23 * r32, m12 = r13 * r32 - r12 * r33,
                 m13 = r12 * r23 - r13 * r22;
    const double m21 = r23 * r31 - r21 * r33, m22 = r11 * r33 - r13 * r31,
                 m23 = r13 * r21 - r11 * r23;
    const double m31 = r21 * r32 - r22 * r31, m32 = r12 * r31 - r11 * r32,
                 m33 = r11 * r22 - r12 * r21;
    out[0] = m11 * d[0] + m12 * d[1] + m13 * d[2];
    out[1] = m21 * d[0] + m22 * d[1] + m23 * d[2];
    out[2] = m31 * d[0] + m32 * d[1] + m33 * d[2];
}

// A fast source's position relative to the head, from the engine-frame
// positions just written.
static void rotate_source_into_head(source_params* params)
{
    geometry_block& g = params->geometry;
    // The difference goes into a local array because the result overwrites source_position. Both
    // positions must be freshly written before this runs: a second run on the same pose would
    // subtract the listener again.
    const double d[3] = {g.source_position[0] - g.listener_position[0],
                         g.source_position[1] - g.listener_position[1],
                         g.source_position[2] - g.listener_position[2]};
    RotateIntoHead(g.listener_orientation, d, g.source_position);
}

// Every public pose update holds the source's block lock, so a block renders
// with a whole pose, never half of one.

void luSource::UpdateSourcePosition(double e1, double e2, double e3, double s1, double s2,
                                    double s3, double l1, double l2, double l3, double q1,
                                    double q2, double q3, double q4, int32_t engine_type)
{
    std::lock_guard<BlockLock> block(_block_lock);
    // The type decides how the q arguments are read: as angles for 2, as a quaternion for 4. Any
    // other type than 2, 3 or 4 leaves the pose as it was.
    switch (engine_type) {
    case 2:
        MapPoseAngles(e1, e2, e3, s1, s2, s3, l1, l2, l3, q2, q3, q4);
        break;
    case 3:
        // Type 3 ignores the e and q arguments and uses the frame origin and listener quaternion
        // stored in the source.
        MapPoseUnity(_frame_origin[0], _frame_origin[1], _frame_origin[2], s1, s2, s3, l1, l2, l3,
                     _listener_quaternion[0], _listener_quaternion[1], _listener_quaternion[2],
                     _listener_quaternion[3]);
        break;
    case 4:
        MapPoseUnity(e1, e2, e3, s1, s2, s3, l1, l2, l3, q1, q2, q3, q4);
        break;
    default:
        break;
    }
}

void luSource::UpdateSourcePosition_UNITY(double e1, double e2, double e3, double s1, double s2,
                                          double s3, double l1, double l2, double l3, double q1,
                                          double q2, double q3, double q4)
{
    std::lock_guard<BlockLock> block(_block_lock);
    MapPoseUnity(e1, e2, e3, s1, s2, s3, l1, l2, l3, q1, q2, q3, q4);
}

void luSource::UpdateSourcePosition_BUTTERFLY(double e1, double e2, double e3, double s1, double s2,
                                              double s3, double l1, double l2, double l3, double q1,
                                              double q2, double q3, double q4, int32_t engine_type)
{
    // Another engine type returns before the lock is taken, so it neither waits for a block nor
    // changes the pose.
    if (engine_type != 3)
        return;
    std::lock_guard<BlockLock> block(_block_lock);
    const double origin[3] = {e1, e2, e3};
    geometry_block& g = _params.geometry;
    WorldToEngineFrame(origin, s1, s2, s3, _unit_scale, g.source_position);
    WorldToEngineFrame(origin, l1, l2, l3, _unit_scale, g.listener_position);
    QuaternionToAngles(q1, q2, q3, q4, g.listener_orientation);
}

// q2, q3 and q4 are angles here, not quaternion parts, which is why q1 has no use.
void luSource::UpdateSourcePosition_ANGLES(double e1, double e2, double e3, double s1, double s2,
                                           double s3, double l1, double l2, double l3, double q1,
                                           double q2, double q3, double q4)
{
    (void)q1;
    std::lock_guard<BlockLock> block(_block_lock);
    MapPoseAngles(e1, e2, e3, s1, s2, s3, l1, l2, l3, q2, q3, q4);
}

void luSource::UpdateDistanceGain(double s1, double s2, double s3, double l1, double l2, double l3)
{
    // ApplyDistanceGain writes _volume without locking, so the lock is taken here.
    std::lock_guard<BlockLock> block(_block_lock);
    ApplyDistanceGain(s1, s2, s3, l1, l2, l3);
}

// Also serves types 3 and 4 of UpdateSourcePosition, so the log line below can appear for those
// calls too. During shutdown the stored pose stays untouched.
void luSource::MapPoseUnity(double e1, double e2, double e3, double s1, double s2, double s3,
                            double l1, double l2, double l3, double q1, double q2, double q3,
                            double q4)
{
    if (ShuttingDown()) {
        Log("UpdateSourcePosition_UNITY being called but shutting down...so exiting.");
        return;
    }
    const double origin[3] = {e1, e2, e3};
    geometry_block& g = _params.geometry;
    WorldToEngineFrame(origin, s1, s2, s3, _unit_scale, g.source_position);
    WorldToEngineFrame(origin, l1, l2, l3, _unit_scale, g.listener_position);
    // The offset is added after the mapping, so it is along engine axes and needs the unit scale
    // itself.
    for (int axis = 0; axis < 3; ++axis)
        g.listener_position[axis] += kListenerOffset[axis] * _unit_scale;
    QuaternionToAngles(q1, q2, q3, q4, g.listener_orientation);
    // The rotation reads the listener position and angles, so it must follow all the writes above.
    if (_fast) {
        rotate_source_into_head(&_params);
        ApplyDistanceGain(s1, s2, s3, l1, l2, l3);
    }
}

void luSource::MapPoseAngles(double e1, double e2, double e3, double s1, double s2, double s3,
                             double l1, double l2, double l3, double q2, double q3, double q4)
{
    const double origin[3] = {e1, e2, e3};
    geometry_block& g = _params.geometry;
    WorldToEngineFrame(origin, s1, s2, s3, _unit_scale, g.source_position);
    WorldToEngineFrame(origin, l1, l2, l3, _unit_scale, g.listener_position);
    // The angles are stored without conversion, and RotateIntoHead passes them to sin and cos, so
    // they must arrive in radians.
    g.listener_orientation[0] = -q2;
    g.listener_orientation[1] = q4;
    g.listener_orientation[2] = q3;
    if (_fast) {
        rotate_source_into_head(&_params);
        ApplyDistanceGain(s1, s2, s3, l1, l2, l3);
    }
}

// Distances are in world units, without the unit scale. With a minimum of 1, a maximum of 10 and a
// base of 0.8, a distance of 5 gives 1 / (5 - 1) = 0.25 and a volume of 0.2.
void luSource::ApplyDistanceGain(double s1, double s2, double s3, double l1, double l2, double l3)
{
    // The base must be taken before _volume is overwritten; otherwise the first attenuated volume
    // would become the base.
    const float base = TakeBaseVolume(_volume);
    const double d =
        std::sqrt((l1 - s1) * (l1 - s1) + (l2 - s2) * (l2 - s2) + (l3 - s3) * (l3 - s3));
    if (d >= (double)_max_distance) {
        _volume = 0.0f;
        return;
    }
    const float t = (float)(d - (double)_min_distance);
    // At or inside the minimum distance a is 0, g is infinite and the base volume is used in full.
    // The same holds up to one unit beyond the minimum, where g is still at least 1.
    const float a = t >= 0.0f ? t : 0.0f;
    const float g = 1.0f / a;  // positive infinity at a = 0, clamped below
    _volume = g <= 1.0f ? base * g : base * 1.0f;
}

namespace {
// The mark sits just above the 32 bits of the level, so a taken level of 0.0, whose bits are all
// zero, still differs from an untaken word.
constexpr uint64_t kBaseTaken = uint64_t(1) << 32;

uint64_t level_bits(float level)
{
    uint32_t bits;
    std::memcpy(&bits, &level, sizeof(bits));
    return bits;
}

float level_of(uint64_t word)
{
    // The narrowing drops the mark and keeps the level's bits.
    const uint32_t bits = (uint32_t)word;
    float level;
    std::memcpy(&level, &bits, sizeof(level));
    return level;
}
}  // namespace

// One word holds both the mark and the level, so a source that finds the
// level taken also finds its value: two fast sources' first blocks on two
// audio threads agree on one level, and neither waits for the other.
float luSource::TakeBaseVolume(float volume)
{
    uint64_t word = _base_level.load(std::memory_order_acquire);
    // When another thread wins the exchange, the failed call loads the winner's word into `word`,
    // and the return below yields that level. The strong form matters: a spurious failure would
    // return the level of an untaken word.
    if (!(word & kBaseTaken) &&
        _base_level.compare_exchange_strong(word, kBaseTaken | level_bits(volume),
                                            std::memory_order_acq_rel))
        return volume;
    return level_of(word);
}

float luSource::BaseVolume()
{
    // The level is returned whether or not the mark is set; BaseVolumeTaken tells the two cases
    // apart.
    return level_of(_base_level.load(std::memory_order_acquire));
}

bool luSource::BaseVolumeTaken()
{
    return (_base_level.load(std::memory_order_acquire) & kBaseTaken) != 0;
}
