/*
 * Answers questions about displays and gamma ramps by asking the X server afresh through XRandR on
 * each call. The public methods take the mutex and then build a new list of outputs, from which
 * they pick by index or name or compute the bounding rectangle. Gamma access in both directions
 * goes through one helper that finds the CRTC, runs the caller's step under an error trap and
 * turns the outcome into a result code. Without a display connection the list is empty, and the
 * methods report no device. The adapter id is read from sysfs once, at construction.
 */
#include "platform/XRandrDisplays.h"

#include "platform/XlibErrorTrap.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <regex>

namespace Platform {
namespace {

int32_t orientationOf(Rotation rotation)
{
    // The mask removes the reflection bits that a Rotation can also carry, so a mirrored output
    // still matches its angle.
    switch (rotation & (RR_Rotate_0 | RR_Rotate_90 | RR_Rotate_180 | RR_Rotate_270)) {
    case RR_Rotate_90:
        return 1;
    case RR_Rotate_180:
        return 2;
    case RR_Rotate_270:
        return 3;
    default:
        return 0;
    }
}

std::string readFirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// "0x10de" to "10DE"; empty when the text is not such a number.
std::string pciNumber(const std::string& text)
{
    unsigned value = 0;
    // PCI vendor and device numbers have 16 bits; a larger value is rejected, which also keeps the
    // four-digit text within the buffer.
    if (std::sscanf(text.c_str(), "0x%x", &value) != 1 || value > 0xFFFF)
        return std::string();
    char buffer[8] = {};
    std::snprintf(buffer, sizeof buffer, "%04X", value);
    return buffer;
}

// Resamples one colour's values to another count, interpolating linearly.
void resample(const uint16_t* from, int fromSize, uint16_t* to, int toSize)
{
    for (int i = 0; i < toSize; ++i) {
        // A target of one entry would give a span of 0 and a division by zero; 1 makes it take the
        // first source value.
        const long span = toSize > 1 ? toSize - 1 : 1;
        // Integer arithmetic maps the ends onto each other exactly. From 256 to 1024 entries, i =
        // 1 gives position 255 and span 1023, so low is 0 and fraction 255: the result is (768 *
        // from[0] + 255 * from[1] + 511) / 1023, where half the span rounds to nearest.
        const long position = static_cast<long>(i) * (fromSize - 1);
        const long low = position / span;
        const long fraction = position % span;
        // At the last entry low is already the last source index; the limit keeps the read inside
        // the array, and the fraction there is 0.
        const long high = std::min<long>(low + 1, fromSize - 1);
        to[i] =
            static_cast<uint16_t>((from[low] * (span - fraction) + from[high] * fraction + span / 2) / span);
    }
}

} // namespace

XRandrDisplays::XRandrDisplays() : XRandrDisplays(std::string()) {}

XRandrDisplays::XRandrDisplays(const std::string& displayName)
    : m_display(XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str())),
      m_adapterId(adapterIdFromSysfs("/sys/class/drm"))
{
    if (m_display) {
        int event = 0;
        int error = 0;
        // A server without RandR is treated like no connection: the null display is what the later
        // calls test for.
        if (!XRRQueryExtension(m_display, &event, &error)) {
            XCloseDisplay(m_display);
            m_display = nullptr;
        }
    }
}

XRandrDisplays::~XRandrDisplays()
{
    if (m_display)
        XCloseDisplay(m_display);
}

std::string XRandrDisplays::adapterIdFromSysfs(const std::string& drmFolder)
{
    DIR* folder = opendir(drmFolder.c_str());
    if (!folder)
        return std::string();
    // The whole name must match, so connector entries such as card0-DP-1 are left out.
    static const std::regex cardName("card[0-9]+");
    std::vector<std::string> cards;
    while (dirent* item = readdir(folder)) {
        if (std::regex_match(item->d_name, cardName))
            cards.push_back(item->d_name);
    }
    closedir(folder);
    // Shorter names sort first, which gives numeric order: card2 comes before card10, where plain
    // text order would reverse them.
    std::sort(cards.begin(), cards.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    std::string chosen;
    for (const auto& card : cards) {
        if (readFirstLine(drmFolder + "/" + card + "/device/boot_vga") == "1") {
            chosen = card;
            break;
        }
    }
    // When no card is marked as the boot display, the lowest-numbered card stands in for it.
    if (chosen.empty() && !cards.empty())
        chosen = cards.front();
    if (chosen.empty())
        return std::string();
    const std::string vendor = pciNumber(readFirstLine(drmFolder + "/" + chosen + "/device/vendor"));
    const std::string device = pciNumber(readFirstLine(drmFolder + "/" + chosen + "/device/device"));
    if (vendor.empty() || device.empty())
        return std::string();
    return "PCI\\VEN_" + vendor + "&DEV_" + device;
}

// Does not lock the mutex itself: it is not recursive, and the calling methods already hold it.
std::vector<XRandrDisplays::Output> XRandrDisplays::outputs()
{
    std::vector<Output> result;
    if (!m_display)
        return result;
    // An output or CRTC can vanish between the requests below; the trap keeps the resulting X
    // error from ending the process.
    XlibErrorTrap trap(m_display);
    // The Current variant returns the configuration the server already knows and does not make it
    // probe the hardware again, which can be slow.
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(m_display, DefaultRootWindow(m_display));
    if (!resources)
        return result;
    for (int i = 0; i < resources->noutput; ++i) {
        XRROutputInfo* info = XRRGetOutputInfo(m_display, resources, resources->outputs[i]);
        if (!info)
            continue;
        Output output;
        output.name.assign(info->name, static_cast<size_t>(std::max(info->nameLen, 0)));
        output.crtc = info->crtc;
        // An output without a CRTC stays in the list, unattached and with default settings, so it
        // can still be enumerated.
        if (info->crtc != None) {
            XRRCrtcInfo* crtc = XRRGetCrtcInfo(m_display, resources, info->crtc);
            if (crtc) {
                output.attached = crtc->mode != None;
                output.settings.x = crtc->x;
                output.settings.y = crtc->y;
                output.settings.width = static_cast<int32_t>(crtc->width);
                output.settings.height = static_cast<int32_t>(crtc->height);
                output.settings.orientation = orientationOf(crtc->rotation);
                XRRFreeCrtcInfo(crtc);
            }
        }
        XRRFreeOutputInfo(info);
        result.push_back(output);
    }
    XRRFreeScreenResources(resources);
    // One failed request discards the whole list, so callers do not work with a half-read
    // configuration.
    if (!trap.syncAndCheck())
        result.clear();
    return result;
}

bool XRandrDisplays::enumDisplayDevice(uint32_t index, DisplayDevice& device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The index refers to a list made for this call; if outputs change between two calls, the same
    // index can mean another output.
    const std::vector<Output> list = outputs();
    if (index >= list.size())
        return false;
    device.deviceName = list[index].name;
    device.deviceId = m_adapterId;
    device.attachedToDesktop = list[index].attached;
    device.mirroringDriver = false;
    return true;
}

bool XRandrDisplays::currentSettings(const std::string& deviceName, DisplaySettings& settings)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& output : outputs()) {
        if (output.name == deviceName && output.attached) {
            settings = output.settings;
            return true;
        }
    }
    return false;
}

VirtualScreen XRandrDisplays::virtualScreen()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    VirtualScreen screen;
    if (!m_display)
        return screen;
    bool any = false;
    int32_t right = 0;
    int32_t bottom = 0;
    for (const auto& output : outputs()) {
        if (!output.attached)
            continue;
        const DisplaySettings& s = output.settings;
        // The first attached output sets the rectangle instead of 0,0, as outputs need not touch
        // the origin. With x 1920, width 1920 and x 3840, width 2560, left is 1920, right 6400 and
        // the width 4480.
        if (!any) {
            screen.left = s.x;
            screen.top = s.y;
            right = s.x + s.width;
            bottom = s.y + s.height;
            any = true;
        } else {
            screen.left = std::min(screen.left, s.x);
            screen.top = std::min(screen.top, s.y);
            right = std::max(right, s.x + s.width);
            bottom = std::max(bottom, s.y + s.height);
        }
    }
    // With no attached output the size of the default X screen is used instead.
    if (!any) {
        const int number = DefaultScreen(m_display);
        right = DisplayWidth(m_display, number);
        bottom = DisplayHeight(m_display, number);
    }
    screen.width = right - screen.left;
    screen.height = bottom - screen.top;
    return screen;
}

GammaResult XRandrDisplays::withCrtcGamma(const std::string& deviceName,
                                          const std::function<bool(unsigned long crtc, int size)>& use)
{
    // Held while the callback runs, so the callback must not call a public method that takes this
    // mutex.
    std::lock_guard<std::mutex> lock(m_mutex);
    unsigned long crtc = None;
    for (const auto& output : outputs()) {
        if (output.name == deviceName && output.attached)
            crtc = output.crtc;
    }
    if (crtc == None)
        return GammaResult::NoDevice;
    XlibErrorTrap trap(m_display);
    const int size = XRRGetCrtcGammaSize(m_display, crtc);
    // A ramp needs at least two entries to be used; a size of 0 or 1 is reported as a failure.
    if (size <= 1 || !use(crtc, size))
        return GammaResult::Failed;
    // Setting gamma has no reply, so a refusal becomes visible after the sync at the earliest.
    return trap.syncAndCheck() ? GammaResult::Ok : GammaResult::Failed;
}

GammaResult XRandrDisplays::setGammaRamp(const std::string& deviceName, const GammaRamp& ramp)
{
    return withCrtcGamma(deviceName, [&](unsigned long crtc, int size) {
        XRRCrtcGamma* gamma = XRRAllocGamma(size);
        if (!gamma)
            return false;
        // The ramp holds three runs of 256 values: red from 0, green from 256 and blue from 512.
        resample(ramp.data(), 256, gamma->red, size);
        resample(ramp.data() + 256, 256, gamma->green, size);
        resample(ramp.data() + 512, 256, gamma->blue, size);
        XRRSetCrtcGamma(m_display, crtc, gamma);
        XRRFreeGamma(gamma);
        return true;
    });
}

GammaResult XRandrDisplays::getGammaRamp(const std::string& deviceName, GammaRamp& ramp)
{
    // Filled in place of the caller's ramp, which is therefore left unchanged unless the whole
    // read succeeds.
    GammaRamp read{};
    const GammaResult result = withCrtcGamma(deviceName, [&](unsigned long crtc, int size) {
        XRRCrtcGamma* gamma = XRRGetCrtcGamma(m_display, crtc);
        // The size came from an earlier request; if the arrays now have another length, resampling
        // with the old size could read past their end.
        const bool whole = gamma && gamma->size == size;
        if (whole) {
            resample(gamma->red, size, read.data(), 256);
            resample(gamma->green, size, read.data() + 256, 256);
            resample(gamma->blue, size, read.data() + 512, 256);
        }
        if (gamma)
            XRRFreeGamma(gamma);
        return whole;
    });
    if (result == GammaResult::Ok)
        ramp = read;
    return result;
}

} // namespace Platform
