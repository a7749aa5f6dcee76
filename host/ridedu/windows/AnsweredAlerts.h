// The alerts nobody answered: with no script steps and no person, an alert
// is answered with its default button and its text told on standard error
// (see Alert in Alerts.cpp). A host that reports a run's outcome itself
// takes the texts from here.
#pragma once

#include <string>
#include <vector>

namespace ridedu::dialogs {

// The texts (UTF-8, one line each) of the alerts answered so since the
// last call.
std::vector<std::string> TakeAnsweredAlerts();

}  // namespace ridedu::dialogs
