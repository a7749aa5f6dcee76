// How host routines tell the user something without a dialog of the
// module's own: a message sink the host program sets. The window layer
// shows these as alerts; without it, plughost prints them.
#pragma once

#include <functional>
#include <string>

namespace ridedu::ui {

using MessageSink = std::function<void(const std::string &message)>;

// Replaces the sink; returns the previous one. The default prints to
// standard error.
MessageSink SetMessageSink(MessageSink sink);
void TellUser(const std::string &message);

}  // namespace ridedu::ui
