/*
 * Turns OSErr results and null pointers into thrown HostFailure exceptions, and turns any caught
 * exception back into an OSErr for code that reports result codes.
 */
#include "ridedu/streams/Failure.h"

HostFailure::~HostFailure() = default;

const char *HostFailure::what() const noexcept
{
    const char *text = ResultCodeMessage(error);
    // A code with no message text gets a fixed string, so what() never returns null.
    return text ? text : "host failure";
}

void Failure(OSErr error, int32_t message) { throw HostFailure(error, message); }

void FailOSErr(OSErr error)
{
    if (error != noErr) Failure(error, 0);
}

void FailNIL(const void *p)
{
    if (!p) Failure(resultNoMemory, 0);
}

OSErr FailureCode(std::exception_ptr e) noexcept
{
    try {
        std::rethrow_exception(e);
    } catch (const HostFailure &f) {
        return f.error;
    } catch (const std::bad_alloc &) {
        return resultNoMemory;
    } catch (...) {
        return resultModuleException;
    }
}
