#include "Prestart.h"

#include "ridedu/os/Natives.h"

namespace {
// 0 until the set-up has run; static data, so it is 0 before any
// constructor of the library runs.
int sPrestartDone = 0;
}  // namespace

TPrestart TPrestart::Prestart;

TPrestart::TPrestart()
{
    if (sPrestartDone == 0) {
        ql_ridedu_pre_init();
        sPrestartDone = 1;
    }
}

// Nothing to release: the class holds no data. Defined out of line so that
// the instance is destroyed by the library's finaliser.
TPrestart::~TPrestart() {}
