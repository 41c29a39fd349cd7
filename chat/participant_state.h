// What a participant keeps about one connection to a host: begun afresh by assignment when the
// connection is made, so that nothing of an earlier one reaches it.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>

struct ParticipantState {
    // The host's "y" arrived: until then only the join sequence and chat lines are taken.
    bool joinDone = false;
    // The host's roster reached the participant's cap, and that was logged.
    bool hostRosterCapped = false;
    // The command of the message before, for the "w" that belongs to the "a" before it.
    QByteArray previousCommand;
    // The address requests not answered yet on this connection: each answer takes one.
    int addressRequests = 0;
    // Runs from the latest request; once it has expired no request is outstanding any more.
    QDeadlineTimer addressAnswersDue;
};
