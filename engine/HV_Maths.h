#pragma once

// General maths of the engine, exact or accurate to about a unit in the last
// place and the same on every CPU: floor, sine and cosine, atan2, exp, square
// roots, for doubles and for lanes of doubles; used by the head-related
// treatment and the damping design alike. Also the angle helpers of the
// head-related treatment: degrees, clockwise seen from above, 0 straight
// ahead (the frame of the measured azimuths).

#include "engine/HV_Simd.h"

#include <cmath>
#include <cstdint>
#include <cstring>

// floor(x), exactly, without the library call that a baseline x86-64 build
// makes for std::floor (the bake evaluates several per mode and ear).
inline double hv_floor(double x)
{
    if (!(std::fabs(x) < 4503599627370496.0)) // 2^52: already whole, or NaN
        return x;
    const double t = static_cast<double>(static_cast<long long>(x));
    return t > x ? t - 1.0 : std::copysign(t, x); // floor(-0) is -0
}

inline float hv_floor(float x)
{
    if (!(std::fabs(x) < 8388608.0f)) // 2^23: already whole, or NaN
        return x;
    const float t = static_cast<float>(static_cast<int>(x));
    return t > x ? t - 1.0f : std::copysign(t, x); // floor(-0) is -0
}

// Wraps any finite angle into [0, 360). Single precision on purpose: both the
// baking and the filter design compare wrapped angles, and they must agree on
// the same value for the same input.
inline float hv_wrapAngle(float x)
{
    float w = x - 360.0f * hv_floor(x * 0.0027777778f);
    return w >= 360.0f ? 0.0f : w;
}

// Shorter arc between two wrapped angles, in [0, 180].
inline float hv_arcDistance(float p, float q)
{
    float d = hv_wrapAngle(p - q);
    return d > 180.0f ? 360.0f - d : d;
}

// One step of a fixed-step glide that lands: current moves by step toward
// the target while more than a step remains, and takes the target itself
// once no more than a step remains, so that a glide ends where it was sent
// whatever the path (a step short, the value would keep an offset that
// depends on where it came from). distance is target - current, or for an
// angle the shorter way round; a NaN distance leaves current as it is.
// Returns whether current changed.
inline bool hv_glideStep(float& current, float target, float distance, float step)
{
    if (distance > step)
        current += step;
    else if (-distance > step)
        current -= step;
    else if (std::fabs(distance) <= step && current != target)
        current = target;
    else
        return false;
    return true;
}

// One step of a one-pole smoothing that lands: current moves by the share
// coeff of what remains, and takes the target once that share is too small
// to change it in single precision (otherwise it would stop short for good,
// a distance that depends on the path).
inline float hv_smoothStep(float current, float target, float coeff)
{
    const float next = current + (target - current) * coeff;
    return next == current ? target : next;
}

// Share of the circle that each of the 128 measured azimuths stands for: half
// the gap to its two neighbours. Index 0 (0 degrees) is given the same rule
// across the wrap, 5 degrees each side, as a fixed 1/72.
inline void hv_azimuthWeights(const float* az, double* w)
{
    w[0] = 1.0 / 72.0;
    for (int a = 1; a < 127; ++a)
        w[a] = (double(az[a + 1]) - double(az[a - 1])) / 720.0;
    w[127] = (double(az[0]) + 360.0 - double(az[126])) / 720.0;
}

// Sine and cosine of x in radians for |x| below about 2^19, to within about
// one unit in the last place of a double (a filter design needs a few hundred
// per ear, and library calls would dominate its cost; it passes |x| <= 2 pi).
// The angle is reduced by the nearest multiple q of pi/2 split in two parts
// (Cody-Waite); the first has 33 significant bits, so q times it is exact
// only while q fits in about 20 bits, which bounds the domain. The quarter
// turn left is evaluated by minimax polynomials (the classic fdlibm kernels).
// q is found by the add-and-subtract rounding of 1.5 * 2^52, whose sum also
// holds q in its low bits; no branch and no library call, so the vector
// version of the filter design computes the same steps lane by lane.
struct HV_SinCosKernel
{
    static constexpr double kShift = 6755399441055744.0; // 1.5 * 2^52
    static constexpr double kTwoOverPi = 0.63661977236758134308;
    static constexpr double kPiOver2Hi = 1.57079632673412561417e+00;
    static constexpr double kPiOver2Lo = 6.07710050650619224932e-11;

    // (Results through references: a vector type passed by value would
    // depend on the instruction set of the caller.)
    template <typename T>
    static void remainder(const T& x, const T& shifted, T& r)
    {
        const T q = shifted - kShift;
        r = (x - q * kPiOver2Hi) - q * kPiOver2Lo;
    }

    template <typename T>
    static void sine(const T& r, T& s)
    {
        const T z = r * r;
        const T w = z * z;
        const T p = 8.33333333332248946124e-03 + z * (-1.98412698298579493134e-04 + z * 2.75573137070700676789e-06)
                    + z * w * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10);
        s = r + (z * r) * (-1.66666666666666324348e-01 + z * p);
    }

    template <typename T>
    static void cosine(const T& r, T& c)
    {
        const T z = r * r;
        const T w = z * z;
        // clang-format off
        const T p = z * (4.16666666666666019037e-02 + z * (-1.38888888888741095749e-03 + z * 2.48015872894767294178e-05))
                    + w * w * (-2.75573143513906633035e-07 + z * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11));
        // clang-format on
        const T hz = 0.5 * z;
        const T one = 1.0 - hz;
        c = one + (((1.0 - one) - hz) + z * p);
    }
};

// atan(u) for |u| below 7/16, to about one unit in the last place of a
// double (the fdlibm minimax polynomial).
struct HV_AtanKernel
{
    template <typename T>
    static void atan(const T& u, T& a)
    {
        const T z = u * u;
        const T w = z * z;
        // clang-format off
        const T s1 = z * (3.33333333333329318027e-01 + w * (1.42857142725034663711e-01 + w * (9.09088713343650656196e-02
                     + w * (6.66107313738753120669e-02 + w * (4.97687799461593236017e-02 + w * 1.62858201153657823623e-02)))));
        const T s2 = w * (-1.99999999998764832476e-01 + w * (-1.11111104054623557880e-01 + w * (-7.69187620504482999495e-02
                     + w * (-5.83357013379057348645e-02 + w * -3.65315727442169155270e-02))));
        // clang-format on
        a = u - u * (s1 + s2);
    }

    static constexpr double kTanPiOver8 = 0.41421356237309503;
    static constexpr double kPiOver4 = 0.78539816339744828;
    static constexpr double kPiOver2 = 1.5707963267948966;
    static constexpr double kPi = 3.141592653589793;
};

// atan2(y, x) in double precision for finite arguments, without a library
// call: the smaller of |x| and |y| over the larger folds the angle into the
// first octant, angles above pi/8 are turned back by pi/4, and the octant and
// the signs are restored afterwards.
inline double hv_atan2(double y, double x)
{
    const double ax = std::fabs(x);
    const double ay = std::fabs(y);
    const bool steep = ay > ax;
    const double big = steep ? ay : ax;
    const double small = steep ? ax : ay;
    const double tq = big == 0.0 ? 0.0 : small / big;
    const bool upper = tq > HV_AtanKernel::kTanPiOver8;
    const double u = upper ? (tq - 1.0) / (tq + 1.0) : tq;
    double a;
    HV_AtanKernel::atan(u, a);
    a = upper ? HV_AtanKernel::kPiOver4 + a : a;
    a = steep ? HV_AtanKernel::kPiOver2 - a : a;
    a = std::signbit(x) ? HV_AtanKernel::kPi - a : a;
    return std::signbit(y) ? -a : a;
}

// Magnitude and phase of a single-precision complex value, both evaluated in
// double and rounded once to float. The magnitude matches the float hypot;
// the phase comes from a double atan2 within a few double units, so after the
// one rounding it is at most one float unit off and almost always correctly
// rounded (an exhaustive search over single-precision ratios found a handful
// of exceptions, e.g. atan2(0x1.1ad646p-4f, 1) gives 0x1.1a6384p-4 where
// 0x1.1a6386p-4 is nearest).
inline void hv_polar(float re, float im, float& magnitude, float& phase)
{
    magnitude = (float)std::sqrt((double)re * re + (double)im * im);
    phase = (float)hv_atan2(im, re);
}

// hv_polar for n values, vectorised per instruction set (HV_ModalHrtf.cpp); every
// value bit for bit as hv_polar gives it.
void hv_polarValues(const float* re, const float* im, int n, float* magnitude, float* phase);

// exp(x) in double precision, to within about one unit in the last place
// (the fdlibm kernel): x = k ln2 + r with |r| <= ln2 / 2, a rational
// approximation of exp(r), and 2^k put into the exponent. Written for scalar
// and vector types alike (see hv_exp and the damping kernel).
struct HV_ExpKernel
{
    static constexpr double kShift = 6755399441055744.0; // 1.5 * 2^52
    static constexpr double kInvLn2 = 1.44269504088896338700e+00;
    static constexpr double kLn2Hi = 6.93147180369123816490e-01;
    static constexpr double kLn2Lo = 1.90821492927058770002e-10;

    // exp(r) for the reduced argument, given k as a double; the caller
    // scales by 2^k.
    template <typename T>
    static void reduced(const T& x, const T& k, T& y)
    {
        const T hi = x - k * kLn2Hi;
        const T lo = k * kLn2Lo;
        const T r = hi - lo;
        const T t = r * r;
        // clang-format off
        const T c = r - t * (1.66666666666666019037e-01 + t * (-2.77777777770155933842e-03 + t * (6.61375632143793436117e-05
                    + t * (-1.65339022054652515390e-06 + t * 4.13813679705723846039e-08))));
        // clang-format on
        y = 1.0 - ((lo - (r * c) / (2.0 - c)) - hi);
    }
};

// Valid only for finite |x| < 700, where 2^k stays a normal number: there is
// no guard, so it returns 0 near -709, garbage further down and NaN for an
// infinite x. The engine's damping needs |x| <= 3.6e-4.
inline double hv_exp(double x)
{
    const double shifted = x * HV_ExpKernel::kInvLn2 + HV_ExpKernel::kShift;
    const double k = shifted - HV_ExpKernel::kShift; // nearest integer to x / ln2
    double y;
    HV_ExpKernel::reduced(x, k, y);
    // 2^k through the exponent field; k lies well inside the normal range.
    const std::int64_t bits = (static_cast<std::int64_t>(k) + 1023) << 52;
    double scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return y * scale;
}

// ---------------------------------------------------------------------------
// Branch-free forms for a double or a vector of doubles (hv_d4), for loops
// that run one formula over several modes at once: a lane of the vector form
// computes exactly what the double form computes. Selections are written
// mask ? a : b, which both forms understand (lane-wise for vectors).

// Square root of every lane (results through a reference: a vector type
// passed by value would depend on the instruction set of the caller).
inline void hv_sqrtLanes(const double& x, double& root) { root = std::sqrt(x); }
#if HV_SIMD_HAS_VECTOR_TYPES
inline void hv_sqrtLanes(const hv_d4& x, hv_d4& root)
{
    for (int l = 0; l < 4; ++l)
        root[l] = std::sqrt(x[l]);
}
#endif

// floor(v) for |v| below 2^51, exactly (up to the sign of a zero result):
// the nearest integer by the add-and-subtract rounding, one less where that
// lies above v.
template <typename T>
inline void hv_floorExact(const T& v, T& f)
{
    const T r = (v + HV_SinCosKernel::kShift) - HV_SinCosKernel::kShift;
    f = r > v ? r - 1.0 : r;
}

// The bits of a double, or of each lane of a vector of doubles, as integers.
template <typename T>
struct HV_LaneBits
{
    typedef std::uint64_t type;
};
#if HV_SIMD_HAS_VECTOR_TYPES
template <>
struct HV_LaneBits<hv_d4>
{
    typedef hv_i4 type;
};
#endif

// Sine and cosine of a double, or lane by lane (the same results bit for
// bit): the quadrant q mod 4 is read from the low bits of the shifted
// argument, and rotates (cos, sin) of the remainder by q quarter turns.
template <typename T>
inline void hv_sinCosT(const T& x, T& s, T& c)
{
    const T shifted = x * HV_SinCosKernel::kTwoOverPi + HV_SinCosKernel::kShift;
    T r, sr, cr;
    HV_SinCosKernel::remainder(x, shifted, r);
    HV_SinCosKernel::sine(r, sr);
    HV_SinCosKernel::cosine(r, cr);
    typename HV_LaneBits<T>::type n;
    std::memcpy(&n, &shifted, sizeof n);
    const T swappedS = (n & 1) != 0 ? cr : sr;
    const T swappedC = (n & 1) != 0 ? sr : cr;
    s = (n & 2) != 0 ? -swappedS : swappedS;
    c = ((n + 1) & 2) != 0 ? -swappedC : swappedC;
}

inline void hv_sinCos(double x, double& s, double& c) { hv_sinCosT(x, s, c); }

// Sine and cosine of 2 pi cycles (a delay's phase), without branches: the
// cycles are folded into a quarter turn and two short Taylor polynomials are
// accurate to about 1e-7 (tests/common/EngineReferences.h holds the branching
// scalar series they are held to).
template <typename T>
inline void hv_delayPhaseT(const T& cycles, T& s, T& c)
{
    T whole;
    hv_floorExact(cycles + 0.5, whole);
    T u = cycles - whole;
    const T one = u - u + 1.0;
    const T sign = u > 0.25 ? -one : (u < -0.25 ? -one : one);
    u = u > 0.25 ? 0.5 - u : (u < -0.25 ? -0.5 - u : u);
    const T th = 6.283185307179586 * u;
    const T z = th * th;
    // clang-format off
    s = th * (1.0 + z * (-0.16666666666666666 + z * (0.008333333333333333
        + z * (-0.0001984126984126984 + z * (2.7557319223985893e-06 + z * (-2.505210838544172e-08))))));
    c = sign * (1.0 + z * (-0.5 + z * (0.041666666666666664 + z * (-0.001388888888888889
        + z * (2.48015873015873e-05 + z * (-2.755731922398589e-07 + z * 2.08767569878681e-09))))));
    // clang-format on
}
