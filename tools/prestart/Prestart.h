// The start-up initialiser: loading libprestart.so runs the host layer's
// set-up (ql_ridedu_pre_init) once, from the library's static
// initialisation, before any module code runs.
#pragma once

class __attribute__((visibility("default"))) TPrestart {
public:
    // Runs the set-up the first time an instance is built; later instances
    // call nothing.
    TPrestart();
    ~TPrestart();

    // The one instance, built when the library is loaded and destroyed when
    // it is unloaded.
    static TPrestart Prestart;
};
