#include "HallAcoustics.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tablegen
{

namespace
{
constexpr double kPi = 3.141592653589793;
constexpr double kWallHeight = 6.5;
constexpr double kEarHeight = 1.62;   // the listener's head as drawn in the hall
constexpr double kSourceHeight = 1.1; // the source on the stage apse
constexpr double kSourceX = 5.0, kSourceY = 3.6;
// Amplitude reflection factor of the floor at grazing incidence over the seat
// rows: the seat dip takes most of the floor reflection's energy.
constexpr double kSeatedFloorReflection = 0.4;

// Ramanujan's approximation of half an ellipse's circumference.
double halfEllipseArc(double a, double b)
{
    const double h = ((a - b) * (a - b)) / ((a + b) * (a + b));
    return 0.5 * kPi * (a + b) * (1.0 + 3.0 * h / (10.0 + std::sqrt(4.0 - 3.0 * h)));
}

// Octave-band mean absorption of the hall's surfaces: plastered masonry walls
// and vault, a wooden floor and a modest number of seats. Stone and plaster
// absorb little bass, so the 125 and 250 Hz octaves ring longest (a warm hall,
// bass ratio above 1.1); only the lowest octave loses more (the apse openings,
// the windows' panels), and the seats and the air take a little more of the
// top. All bands are low, which gives the hall its long decay.
constexpr std::array<double, 9> kBandCentres = { 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000 };
constexpr std::array<double, 9> kBandAbsorption = { 0.100, 0.060, 0.062, 0.072, 0.075, 0.078, 0.080, 0.080, 0.080 };

// Mark positions (hall frame) of the reference positions 1..13.
constexpr std::array<std::array<double, 2>, kPositions> kMarks = { {
    { 3.1, 15.1 },
    { 5.0, 14.9 },
    { 6.9, 15.1 },
    { 3.1, 11.1 },
    { 5.0, 10.9 },
    { 6.9, 11.1 },
    { 3.1, 7.3 },
    { 5.0, 7.1 },
    { 6.9, 7.3 },
    { 9.3, 19.4 },
    { 0.7, 19.4 },
    { 0.6, 10.9 },
    { 9.4, 10.9 },
} };
} // namespace

HallMeasures hallMeasures()
{
    const double cutCorner = 0.5 * 1.1 * 1.4;
    const double apseArea = 0.5 * kPi * (1.45 * 0.9 + 1.6 * 3.6 + 1.45 * 0.9);
    const double floor = 10.0 * (22.0 - 5.2) - cutCorner + apseArea;
    const double straightWalls = (22.0 - 5.2) + (20.6 - 5.2) + 8.9 + std::hypot(1.1, 1.4) + 0.5 + 0.5;
    const double apseWalls = 2.0 * halfEllipseArc(1.45, 0.9) + halfEllipseArc(1.6, 3.6);
    const double perimeter = straightWalls + apseWalls;
    return { floor * kWallHeight, 2.0 * floor + perimeter * kWallHeight, 2.0 * perimeter + 4.0 * kWallHeight };
}

double weylModeCount(const HallMeasures& hall, double f)
{
    const double c = kSpeedOfSound;
    return 4.0 * kPi * hall.volume * f * f * f / (3.0 * c * c * c) + kPi * hall.surface * f * f / (4.0 * c * c)
           + hall.edges * f / (8.0 * c);
}

double meanAbsorption(double f)
{
    // Piecewise linear over log frequency, constant beyond the outer bands.
    const double x = std::log2(f);
    if (x <= std::log2(kBandCentres.front()))
        return kBandAbsorption.front();
    for (std::size_t i = 1; i < kBandCentres.size(); ++i)
    {
        const double x1 = std::log2(kBandCentres[i]);
        if (x <= x1)
        {
            const double x0 = std::log2(kBandCentres[i - 1]);
            const double t = (x - x0) / (x1 - x0);
            return kBandAbsorption[i - 1] + t * (kBandAbsorption[i] - kBandAbsorption[i - 1]);
        }
    }
    return kBandAbsorption.back();
}

double airAbsorptionDbPerMetre(double f)
{
    // ISO 9613-1 at 20 degrees C, 50 % relative humidity, standard pressure.
    const double t = 293.15, t0 = 293.15, t01 = 273.16;
    const double relativeHumidity = 50.0;
    const double pressureRatio = 1.0;
    const double saturation = std::pow(10.0, -6.8346 * std::pow(t01 / t, 1.261) + 4.6151);
    const double h = relativeHumidity * saturation / pressureRatio;
    const double frO = pressureRatio * (24.0 + 4.04e4 * h * (0.02 + h) / (0.391 + h));
    const double frN = pressureRatio * std::pow(t / t0, -0.5)
                       * (9.0 + 280.0 * h * std::exp(-4.170 * (std::pow(t / t0, -1.0 / 3.0) - 1.0)));
    const double f2 = f * f;
    return 8.686 * f2
           * (1.84e-11 / pressureRatio * std::sqrt(t / t0)
              + std::pow(t / t0, -2.5)
                    * (0.01275 * std::exp(-2239.1 / t) / (frO + f2 / frO)
                       + 0.1068 * std::exp(-3352.0 / t) / (frN + f2 / frN)));
}

double fieldDecayRate(const HallMeasures& hall, double f)
{
    // Eyring: the energy decays at c S (-ln(1 - alpha)) / (4 V); amplitudes at half that.
    const double walls = kSpeedOfSound * hall.surface * -std::log(1.0 - meanAbsorption(f)) / (8.0 * hall.volume);
    // The air: dB per metre to nepers per metre of amplitude, times the distance per second.
    const double air = kSpeedOfSound * airAbsorptionDbPerMetre(f) / 8.686;
    return walls + air;
}

double boundaryPowerResponse(Point2 p, double f)
{
    // Near a reflecting plane at distance d a diffuse field's mean-square
    // pressure is 1 + R sinc(2 k d) (Waterhouse): coherent build-up at low
    // frequencies, a fading ripple above. Side walls, back wall, front wall line
    // and the floor (seated ear height) each contribute with their reflection
    // factor R = 1 - alpha; the planes are perpendicular, so their images
    // multiply (a corner doubles the doubling of a single wall).
    const double k = 2.0 * kPi * f / kSpeedOfSound;
    const double reflection = 1.0 - meanAbsorption(f);
    const std::array<double, 5> distances = { std::max(p.x, 0.3), std::max(10.0 - p.x, 0.3), std::max(22.0 - p.y, 0.3),
                                              std::max(p.y - 5.2, 0.3), kEarHeight };
    double power = 1.0;
    for (double d : distances)
    {
        const double x = 2.0 * k * d;
        power *= 1.0 + reflection * std::sin(x) / x;
    }
    return power;
}

std::vector<Arrival> earlyArrivals(Point2 p, double maxDelay)
{
    const double wallReflection = std::sqrt(1.0 - meanAbsorption(1000.0));
    struct Image
    {
        double x, y, z, reflection;
    };
    // The source mirrored in each plane of the hall: side walls, back wall,
    // floor and the ceiling at wall height.
    const Image images[] = {
        { kSourceX, kSourceY, kSourceHeight, 1.0 },
        { -kSourceX, kSourceY, kSourceHeight, wallReflection },
        { 20.0 - kSourceX, kSourceY, kSourceHeight, wallReflection },
        { kSourceX, 44.0 - kSourceY, kSourceHeight, wallReflection },
        { kSourceX, kSourceY, -kSourceHeight, kSeatedFloorReflection },
        { kSourceX, kSourceY, 2.0 * kWallHeight - kSourceHeight, wallReflection },
    };
    auto pathLength = [&](const Image& im) {
        return std::sqrt((im.x - p.x) * (im.x - p.x) + (im.y - p.y) * (im.y - p.y)
                         + (im.z - kEarHeight) * (im.z - kEarHeight));
    };
    const double direct = pathLength(images[0]);
    std::vector<Arrival> arrivals;
    for (const Image& im : images)
    {
        const double length = pathLength(im);
        const double delay = (length - direct) / kSpeedOfSound;
        if (delay <= maxDelay)
            arrivals.push_back({ delay, im.reflection * direct / length });
    }
    return arrivals;
}

Point2 referenceMark(int r) { return { kMarks[r][0], kMarks[r][1] }; }

} // namespace tablegen
