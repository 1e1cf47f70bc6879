/*
 * Wraps the host's Xlib calls: an error handler that logs up to twenty errors and carries on, a
 * once-only display check, and a root-window copy into a JUCE RGB image with each channel's masked
 * bits scaled to 0–255. unique_ptr deleters free displays and images on every return.
 */
#include "X11Support.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <iostream>
#include <memory>

namespace
{
// Shared by every thread that hits the handler; it keeps counting past 20, so later errors stay
// silent.
std::atomic<int> reportedErrors { 0 };

int logAndIgnoreXError (Display* display, XErrorEvent* event)
{
    // A handful is enough to diagnose; some plug-ins trigger a stream of harmless BadWindow errors.
    if (reportedErrors.fetch_add (1) < 20)
    {
        char text[256] = {};
        XGetErrorText (display, event->error_code, text, (int) sizeof (text) - 1);
        std::cerr << "relay-host: X error ignored: " << text << " (request " << (int) event->request_code << ")" << std::endl;
    }

    return 0;
}

struct DisplayCloser
{
    void operator() (Display* display) const { XCloseDisplay (display); }
};

struct ImageDestroyer
{
    void operator() (XImage* image) const { XDestroyImage (image); }
};

// Counts trailing zero bits, e.g. 0xFF00 gives 8; a zero mask returns 0 early so the loop cannot
// run forever.
int shiftOfMask (unsigned long mask)
{
    if (mask == 0)
        return 0;

    int shift = 0;

    while ((mask & 1) == 0)
    {
        mask >>= 1;
        ++shift;
    }

    return shift;
}

juce::uint8 channelOf (unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;

    const auto shift = shiftOfMask (mask);
    const auto maximum = mask >> shift;
    const auto value = (pixel & mask) >> shift;
    // Rounds to nearest: a 5-bit mask has maximum 31, so value 16 becomes (4080 + 15) / 31 = 132.
    return (juce::uint8) ((value * 255 + maximum / 2) / maximum);
}
} // namespace

void X11Support::initialiseThreadsAndErrorHandler()
{
    // XInitThreads has to come before any other Xlib call so displays may be used from several
    // threads.
    XInitThreads();
    XSetErrorHandler (logAndIgnoreXError);
}

juce::String X11Support::getDisplayName()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
}

bool X11Support::isDisplayAvailable()
{
    // The static lambda runs only once, so a display that appears or vanishes later is not
    // noticed.
    static const bool available = []
    {
        if (getDisplayName().isEmpty())
            return false;

        std::unique_ptr<Display, DisplayCloser> display (XOpenDisplay (nullptr));
        return display != nullptr;
    }();

    return available;
}

juce::Result X11Support::grabRootWindow (juce::Image& destination)
{
    if (! isDisplayAvailable())
        return juce::Result::fail ("no X display (DISPLAY is '" + getDisplayName() + "')");

    std::unique_ptr<Display, DisplayCloser> display (XOpenDisplay (nullptr));

    if (display == nullptr)
        return juce::Result::fail ("cannot open the X display");

    const auto root = DefaultRootWindow (display.get());
    XWindowAttributes attributes {};

    if (XGetWindowAttributes (display.get(), root, &attributes) == 0)
        return juce::Result::fail ("cannot read the root window's attributes");

    // Copies the whole root window with all planes in ZPixmap form, which XGetPixel then reads
    // pixel by pixel.
    std::unique_ptr<XImage, ImageDestroyer> image (XGetImage (display.get(), root, 0, 0,
                                                              (unsigned int) attributes.width,
                                                              (unsigned int) attributes.height,
                                                              AllPlanes, ZPixmap));

    if (image == nullptr)
        return juce::Result::fail ("XGetImage failed");

    // Without all three masks channelOf would return zero for some channel, so such visuals are
    // rejected.
    if (image->red_mask == 0 || image->green_mask == 0 || image->blue_mask == 0)
        return juce::Result::fail ("unsupported visual (no RGB masks)");

    juce::Image result (juce::Image::RGB, attributes.width, attributes.height, false);

    {
        juce::Image::BitmapData pixels (result, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < attributes.height; ++y)
        {
            for (int x = 0; x < attributes.width; ++x)
            {
                const auto pixel = XGetPixel (image.get(), x, y);
                pixels.setPixelColour (x, y, juce::Colour (channelOf (pixel, image->red_mask), channelOf (pixel, image->green_mask), channelOf (pixel, image->blue_mask)));
            }
        }
    }

    // destination changes only on success; every failure leaves it untouched.
    destination = result;
    return juce::Result::ok();
}
