#ifndef VM3D_ENGINE_RENDER_WORK_AREA_FRAMES_H
#define VM3D_ENGINE_RENDER_WORK_AREA_FRAMES_H

/* Names of the complex frames (work->frames, 2B values each) and of the FFT
 * plans of a work area. The room renderer owns the pass and support sums
 * across its renders; the HRIR synthesis uses the segment and pass-out
 * frames and the four ear frames as scratch within one call. */

#include "vellamore3d/engine.h"

enum room_frame {
    FRAME_SEGMENT = 0,        /* response partition or input frame */
    FRAME_SPECTRUM = 1,       /* its forward transform */
    FRAME_PASS_OUT = 2,       /* backward transform of a pass */
    FRAME_PASS_SUM = 3,       /* accumulation of a pass */
    FRAME_SUPPORT_OUT = 4,    /* backward transform of the support part */
    FRAME_SUPPORT_SUM = 5,    /* accumulation of the support part */
    FRAME_LEFT_TIME = 6,      /* left ear, time side of the synthesis */
    FRAME_LEFT_SPECTRUM = 7,  /* left ear, spectrum side */
    FRAME_RIGHT_TIME = 8,     /* right ear, time side */
    FRAME_RIGHT_SPECTRUM = 9, /* right ear, spectrum side */
    ROOM_FRAME_COUNT = 10
};

/* Slots of work->room_plans; each transforms 2B values out of place, from
 * one frame into another. */
enum room_plan {
    PLAN_FORWARD = 0,          /* segment -> spectrum */
    PLAN_PASS_BACKWARD = 1,    /* pass sum -> pass out */
    PLAN_SUPPORT_BACKWARD = 2, /* support sum -> support out */
    PLAN_LEFT_FORWARD = 3,     /* left time -> left spectrum */
    PLAN_LEFT_BACKWARD = 4,    /* left spectrum -> left time */
    PLAN_RIGHT_FORWARD = 5,    /* right time -> right spectrum */
    PLAN_RIGHT_BACKWARD = 6,   /* right spectrum -> right time */
    ROOM_PLAN_SLOTS = 7
};

/* Slots of work->fast_plans. */
enum fast_plan {
    FAST_PLAN_FORWARD = 0,      /* fast_frame -> newest input spectrum */
    FAST_PLAN_OLD_BACKWARD = 1, /* fast_old_sum -> fast_old_result */
    FAST_PLAN_NEW_BACKWARD = 2, /* fast_new_sum -> fast_new_result */
    FAST_PLAN_SLOTS = 3
};

static_assert(ROOM_FRAME_COUNT == FRAME_COUNT, "one name for every frame");
static_assert(ROOM_PLAN_SLOTS == ROOM_PLAN_COUNT, "one name for every room plan");
static_assert(FAST_PLAN_SLOTS == FAST_PLAN_COUNT, "one name for every fast plan");

#endif
