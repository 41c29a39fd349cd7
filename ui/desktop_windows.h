// The desktop program's four windows, created in the program's order (the chat window, the user
// name dialog, the private message window, the version dialog), and the chat logic behind them,
// which sees the chat window through a trace of every view change when one is asked for.
#pragma once

#include "chat/main.h"
#include "chat_form.h"
#include "dialogs/Msg2User.h"
#include "dialogs/usrNameDlg.h"
#include "dialogs/ver_info.h"
#include "file_transfer_desktop.h"
#include "files/transfer_list.h"
#include "trace_view.h"

#include <functional>
#include <memory>

class DesktopWindows {
public:
    using TraceSink = std::function<void(const QByteArray& utf8Line)>;

    explicit DesktopWindows(TraceSink trace = {});

    ChatForm form;
    TUserNameDialog userNameDialog{&form};
    TMsgWindow msgWindow{&form};
    TAboutBox aboutBox{&form};
    std::unique_ptr<TraceView> trace; // between the logic and the chat window when tracing
    TransferList transfers;           // outlives the chat, whose end ends the offers
    TChatWindow chat;
    FileTransferDesktop files{form, msgWindow, chat, transfers};
};
