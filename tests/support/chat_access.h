// The one door of tests and fuzzing into a chat, for what no peer can stage: the socket components
// themselves (a connection adopted as made, a listen that fails after its bind, a shorter attempt)
// and a participant's state as the connect action leaves it. Header only.
#pragma once

#include "chat/main.h"

struct ChatAccess {
    static ServerSocket& server(TChatWindow& chat) { return chat.Chat_Server; }
    static ClientSocket& client(TChatWindow& chat) { return chat.Chat_Client; }

    // What the connect action leaves behind for address, then the client takes the descriptor,
    // connected elsewhere (one end of a socket pair), as the connection made.
    static void adoptHostConnection(TChatWindow& chat, int descriptor, const QByteArray& address) {
        chat.Connecting = 1;
        chat.HostAddress = address;
        chat.Chat_Client.adopt(descriptor);
    }
};
