/*
 * Holds one message sink shared by the whole process, which by default prints each message on its
 * own line to standard error; TellUser calls the sink only when one is set.
 */
#include "ridedu/windows/UserMessages.h"

#include <cstdio>

namespace ridedu::ui {

namespace {
MessageSink &Sink()
{
    static MessageSink sink = [](const std::string &m) { std::fprintf(stderr, "%s\n", m.c_str()); };
    return sink;
}
} // namespace

MessageSink SetMessageSink(MessageSink sink)
{
    MessageSink old = Sink();
    Sink() = std::move(sink);
    return old;
}

void TellUser(const std::string &message)
{
    if (Sink()) Sink()(message);
}

}  // namespace ridedu::ui
