#pragma once

/**
    Turns the measured playback delay into a small correction of the resampling speed, so
    that a relay whose clock runs apart from the device's neither starves playback nor piles
    up latency.

    Each measurement is the delay of one arrival minus the delay wanted (seconds). They are
    smoothed over about a second, so that neither the reader's polling nor a late thread
    moves anything, and a proportional-integral loop with a time constant of
    about ten seconds answers with a speed correction, a fraction of the nominal speed, never
    beyond maxCorrection: slow enough that the pitch never audibly wobbles, fast enough to
    hold the delay within a millisecond against clocks hundreds of ppm apart.

    While the smoothed error stays inside the dead band, nothing is engaged and the correction
    is exactly 0, so equal clocks keep the bit-exact copy path. The band's lower edge is
    -deadBand; its upper edge is deadBand above the error the first startSeconds settled at
    (when that is positive), so a start disturbed by a stalled thread is not mistaken for
    drift. Once the error leaves the band, the loop stays engaged until reset and steers the
    error to 0: drift does not stop by itself.

    Device thread only.
*/
class DriftController
{
public:
    static constexpr double maxCorrection = 1.0e-3;
    static constexpr double smoothingSeconds = 1.0;
    static constexpr double startSeconds = 2.0;

    /** Forgets everything: the correction is 0 again until the smoothed error, which starts
        at 0, leaves the band of ±deadBandSeconds. */
    void reset (double deadBandSeconds) noexcept;

    /** Takes the delay error of an arrival, dt seconds after the previous one, and returns
        the new correction (positive: play faster). */
    double update (double delayErrorSeconds, double dt) noexcept;

    double getCorrection() const noexcept { return correction; }
    double getSmoothedError() const noexcept { return smoothedError; }
    bool isEngaged() const noexcept { return engaged; }

private:
    double smoothedError = 0.0;
    double integral = 0.0;
    double correction = 0.0;
    double deadBand = 0.0;
    double elapsed = 0.0, startOffset = 0.0;
    bool engaged = false;
};
