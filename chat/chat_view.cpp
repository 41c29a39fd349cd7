/*
 * Gives each menu command and popup item its fixed name as text; the empty string after each
 * switch answers a value outside the enumeration.
 */
#include "chat_view.h"

const char* menuCommandName(MenuCommand command) {
    switch (command) {
    case MenuCommand::StartOnServer:
        return "mmStartOnServer";
    case MenuCommand::ToServer:
        return "mmToServer";
    case MenuCommand::UserName:
        return "mmUserName";
    }
    return "";
}

const char* popupItemName(PopupItem item) {
    switch (item) {
    case PopupItem::KickUser:
        return "pmKickUser";
    case PopupItem::SendMsg:
        return "pmSendMsg";
    case PopupItem::Beep:
        return "pmBeep";
    }
    return "";
}
