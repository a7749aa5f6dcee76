// The host's failure mechanism: a raise carries an OSErr and a message
// number up to the nearest handler. Routines of the layer that raise say
// so; everything else in the layer keeps to result codes.
//
// The failure is a C++ exception of one type whose type information lives
// in libridedu, so that a raise made here is caught by the same type in
// another library (liblgjpeg catches the host's failures inside its byte-
// stream procedures and never lets them cross the codec).
#pragma once

#include <exception>
#include <new>

#include "protocol/Results.h"
#include "protocol/Types.h"

class HostFailure : public std::exception {
public:
    HostFailure(OSErr error, int32_t message) noexcept : error(error), message(message) {}
    ~HostFailure() override;
    const char *what() const noexcept override;

    OSErr error;
    int32_t message;  // a message number for the user; 0 for the code's own text
};

// Raises a host failure.
[[noreturn]] void Failure(OSErr error, int32_t message);
// Raises `error` when it is not noErr.
void FailOSErr(OSErr error);
// Raises -108 (out of memory) when `p` is null.
void FailNIL(const void *p);

// The code an exception stands for: a host failure's own, -108 for an
// allocation failure, resultModuleException for anything else.
OSErr FailureCode(std::exception_ptr e) noexcept;

// TryBlock(err, statements...): runs the statements; any exception they
// raise is caught and its code (FailureCode) stored in `err`, which is
// otherwise left as it was. Nothing escapes it.
#define TryBlock(err, ...)                                  \
    do {                                                    \
        try {                                               \
            __VA_ARGS__;                                    \
        } catch (...) {                                     \
            (err) = FailureCode(std::current_exception());  \
        }                                                   \
    } while (0)
