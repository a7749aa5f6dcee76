// What the Window Manager keeps for each window beside its record, shared
// with the screen composer. Not part of the public interface.
#pragma once

#include <string>
#include <vector>

#include "ridedu/windows/Windows.h"

namespace ridedu::windows {

struct WindowHost {
    std::vector<uint8_t> store;  // the backing store: the whole screen, 4 bytes a pixel (0, R, G, B)
    int32_t storeWidth = 0, storeHeight = 0;
    Rect content{};              // global
    bool ownsRecord = false;     // the record's memory is the Window Manager's
    AuxWinHandle aux = nullptr;
    std::string description;
    int unservedUpdates = 0;     // update events given since the window was last drawn
    bool inUpdate = false;
    Rect savedVis{};
};

WindowHost *Host(WindowPtr window);
// Counts an event the host event procedure was given.
void CountHostEvent(uint16_t what);
// Pixel of global (x, y) in the window's store; the caller checks bounds.
inline uint8_t *StorePixel(WindowHost &h, int32_t x, int32_t y)
{
    return h.store.data() + (size_t(y) * size_t(h.storeWidth) + size_t(x)) * 4;
}

}  // namespace ridedu::windows

namespace ridedu::toolbox {

// Makes a port current for a while and puts the previous one back.
class PortScope {
public:
    explicit PortScope(GrafPtr port) : saved_(::qd.thePort)
    {
        if (port) SetPort(port);
    }
    ~PortScope() { ::qd.thePort = saved_; }
    PortScope(const PortScope &) = delete;
    PortScope &operator=(const PortScope &) = delete;

private:
    GrafPtr saved_;
};

// Locks a handle for a while and puts its lock state back.
class HandleLock {
public:
    explicit HandleLock(Handle h);
    ~HandleLock();
    HandleLock(const HandleLock &) = delete;
    HandleLock &operator=(const HandleLock &) = delete;

private:
    Handle h_;
    int8_t state_ = 0;
};

// The port's text settings, kept while a control or item draws in its own.
class TextScope {
public:
    TextScope();
    ~TextScope();
    TextScope(const TextScope &) = delete;
    TextScope &operator=(const TextScope &) = delete;

private:
    GrafPtr port_;
    int16_t font_ = 0, size_ = 0, mode_ = 0;
    Style face_ = 0;
    RGBColor fg_{}, bg_{};
    PenState pen_{};
};

}  // namespace ridedu::toolbox
