#include "Playback/DriftController.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// A critically damped loop at 0.1 rad/s: errors decay over some ten seconds, far slower than
// anything heard as vibrato, and the measurement's one-second smoothing adds little lag.
constexpr double loopRate = 0.1;
constexpr double proportionalGain = 2.0 * loopRate;
constexpr double integralGain = loopRate * loopRate;
} // namespace

void DriftController::reset (double deadBandSeconds) noexcept
{
    *this = {};
    deadBand = std::max (0.0, deadBandSeconds);
}

double DriftController::update (double delayErrorSeconds, double dt) noexcept
{
    if (! std::isfinite (delayErrorSeconds) || ! std::isfinite (dt) || dt < 0.0)
        return correction;

    // Playback starts at the delay wanted, so the smoothing starts from no error.
    smoothedError += (delayErrorSeconds - smoothedError) * std::min (1.0, dt / smoothingSeconds);

    if (! engaged)
    {
        // A relay or device that stalls while playback starts leaves the delay a little
        // above the target for good; at equal clocks that is no reason to leave the copy path,
        // so the band's upper edge starts from where the delay settled. Below the target the
        // band never moves: less delay risks running dry.
        const auto learning = elapsed < startSeconds;
        elapsed += dt;

        if (learning && elapsed >= startSeconds)
            startOffset = std::max (0.0, smoothedError);

        const auto upperEdge = learning ? std::numeric_limits<double>::infinity() : startOffset + deadBand;

        if (smoothedError >= -deadBand && smoothedError <= upperEdge)
            return correction;
    }

    engaged = true;
    // The integral alone is clamped too, so that a long stall cannot wind it up.
    integral = std::clamp (integral + integralGain * smoothedError * std::min (dt, smoothingSeconds), -maxCorrection, maxCorrection);
    correction = std::clamp (proportionalGain * smoothedError + integral, -maxCorrection, maxCorrection);
    return correction;
}
