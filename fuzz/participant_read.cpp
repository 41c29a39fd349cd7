// A participant's read path under hostile bytes from its host. The host's side is a socket pair
// adopted by the participant's client socket as if its connect had just completed, so the
// participant greets it with "j" as it would a real host. The input says what the host sends,
// when the participant runs, when the host goes away (a later send connects again) and what the
// participant's own user does. Whenever the participant has run, its roster view must show its
// roster item for item; once the connection has ended it must be idle with an empty roster.
// The steps are those of step_script.h; the peer bits are ignored, there is one host.
#include "fuzz_session.h"
#include "socket_pair_peer.h"
#include "step_script.h"

#include "chat/main.h"
#include "tests/support/chat_access.h"
#include "ui/headless_view.h"

#include <cstdint>
#include <functional>
#include <iterator>

namespace {

struct Participant {
    HeadlessView view;
    TChatWindow chat{view};
    SocketPairPeer host;

    Participant() {
        chat.setNameOverride("user");
        chat.FormCreate();
    }

    // What the connect action leaves behind, then the component takes the connection. The
    // participant runs first, so that it has noticed the end of an earlier connection.
    void connect() {
        settle();
        if (!chat.isIdle())
            fuzz_session::fail("the participant is not idle after its host went away");
        ChatAccess::adoptHostConnection(chat, host.open(), "127.0.0.1");
        settle();
        if (!chat.isJoined())
            fuzz_session::fail("the connection was not taken as established");
    }

    void settle() {
        fuzz_session::settle([this] { host.drain(); });
        checkRoster();
    }

    void send(QByteArrayView bytes) {
        if (!host.isOpen())
            connect();
        host.send(bytes, [this] { settle(); });
    }

    void checkRoster() {
        if (chat.inRead())
            fuzz_session::fail("InRead stayed set after a read");
        const TUserList& users = chat.users();
        if (view.rosterCount() != users.Count())
            fuzz_session::fail("the roster view and the roster differ in length");
        for (int i = 0; i < users.Count(); ++i) {
            const QByteArray item = view.roster().at(i);
            const auto shows = [&](const QByteArray& name) {
                return item == name || item == name + " (away)";
            };
            // Away and back write the own name into the own item, whatever name the host gave
            // that entry; a host that sends a second join sequence moves the own index on.
            if (!shows(users.Select(i).Name()) && !shows(chat.myName()))
                fuzz_session::fail("a roster item differs from its entry");
        }
        if (!chat.isJoined() && (users.Count() != 0 || !chat.isIdle()))
            fuzz_session::fail("a participant whose connection ended is not idle and empty");
    }

    // The participant's user selects an item (or none) and runs one of the actions on it. Only
    // in a chat: pressing the action button while idle would connect to what the input holds.
    void userAction(std::uint8_t action, std::uint8_t item) {
        if (!chat.isJoined())
            return;
        view.select(int(item % (view.rosterCount() + 1)) - 1);
        chat.ListBox1Click();
        const std::function<void()> actions[] = {
            [&] { chat.WMActivateApp(false); },
            [&] { chat.WMActivateApp(true); },
            [&] { chat.pmBeepClick(); },
            [&] { chat.pmSendIPClick(); },
            [&] {
                chat.sendPrivateMessage({"one", "two"});
            },
            [&] {
                view.setInputText("hello");
                chat.Button1Click();
            },
            [&] { chat.mmDisconnectClick(); },
        };
        actions[action % std::size(actions)]();
    }

    void endRun() {
        host.close();
        settle();
        if (!chat.isIdle())
            fuzz_session::fail("the participant is not idle after its host went away");
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_session::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Participant participant;
    participant.connect();
    StepScript script(data, size);
    while (!script.atEnd()) {
        switch (script.next().action) {
        case StepAction::Send:
            participant.send(script.bytes(script.byte()));
            break;
        case StepAction::Flood: {
            const char value = char(script.byte());
            participant.send(QByteArray((script.byte() + 1) * StepScript::FloodUnit, value));
            break;
        }
        case StepAction::Settle:
            participant.settle();
            break;
        case StepAction::Leave:
            participant.host.close();
            break;
        case StepAction::User: {
            const std::uint8_t action = script.byte();
            participant.userAction(action, script.byte());
            break;
        }
        }
    }
    participant.endRun();
    return 0;
}
