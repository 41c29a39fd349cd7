// The action button: a chat line while hosting or joined, the connect action otherwise.
#include "main.h"

void TChatWindow::Button1Click() {
    const QByteArray typed = view.inputText();
    const QByteArray line = "[" + MyName + "] : " + typed;
    if (isHosting()) {
        if (!typed.isEmpty()) {
            sendToEveryConnection(line);
            log(line);
            view.setInputText({});
        }
    } else if (isJoined()) {
        if (!typed.isEmpty()) {
            Chat_Client.connection()->sendMessage(line);
            view.setInputText({});
        }
    } else {
        connectAction();
        return;
    }
    view.focusInput();
}
