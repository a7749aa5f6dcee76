/* calibrate: program start-up only. The C start-up runs the static
 * initialisers and calls main, which libcalibcore provides; its result is
 * the exit status. */
