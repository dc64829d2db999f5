#ifndef VM3D_HOST_POSE_MAPPING_H
#define VM3D_HOST_POSE_MAPPING_H

// World frame (x right, y up, z forward) to engine frame (x right, y
// backwards, z down) relative to the frame origin e, times the unit scale;
// each difference is formed before it is scaled.
void WorldToEngineFrame(const double origin[3], double p1, double p2, double p3, double scale,
                        double out[3]);

// The listener's three angles (radians) of a quaternion whose scalar part is
// q1; it is not normalised first. The second angle's sine is taken as +-1
// where rounding alone carried a unit quaternion past it (by up to 1e-6).
void QuaternionToAngles(double q1, double q2, double q3, double q4, double angles[3]);

// M d with M the adjugate of R = Rz(a1) Ry(a2) Rx(a3) (R^T for a rotation):
// a direction d into head coordinates.
void RotateIntoHead(const double angles[3], const double d[3], double out[3]);

#endif
