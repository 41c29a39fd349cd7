// The host's read path under hostile bytes. Up to four peers, each a socket pair adopted by the
// host's server socket as if accepted, send what the input says, leave and come back, while the
// host's own user kicks, beeps, chats and goes away. Whenever the host has run, its roster view
// must show its roster item for item and every participant's entry must belong to an open
// connection; once every peer has gone the host must be alone again. The steps are those of
// step_script.h.
#include "fuzz_session.h"
#include "socket_pair_peer.h"
#include "step_script.h"

#include "chat/main.h"
#include "tests/support/chat_access.h"
#include "ui/headless_view.h"

#include <array>
#include <cstdint>
#include <functional>
#include <iterator>

namespace {

struct Host {
    HeadlessView view;
    TChatWindow chat{view};
    std::array<SocketPairPeer, StepScript::Peers> peers;

    Host() {
        chat.setNameOverride("host");
        chat.FormCreate();
        chat.setPort(0);
        chat.mmStartOnServerClick();
        if (!chat.isHosting())
            fuzz_session::fail("the host could not start");
    }

    void settle() {
        fuzz_session::settle([this] {
            for (SocketPairPeer& peer : peers)
                peer.drain();
        });
        checkRoster();
    }

    void send(SocketPairPeer& peer, QByteArrayView bytes) {
        if (!peer.isOpen())
            ChatAccess::server(chat).adopt(peer.open());
        peer.send(bytes, [this] { settle(); });
    }

    bool isListedAndOpen(const Connection* c) const {
        for (int i = 0; i < chat.chatServer().connectionCount(); ++i)
            if (chat.chatServer().connection(i) == c)
                return c->isOpen();
        return false;
    }

    void checkRoster() {
        if (chat.inRead())
            fuzz_session::fail("InRead stayed set after a read");
        const TUserList& users = chat.users();
        if (view.rosterCount() != users.Count())
            fuzz_session::fail("the roster view and the roster differ in length");
        for (int i = 0; i < users.Count(); ++i) {
            const QByteArray name = users.Select(i).Name();
            const QByteArray item = users.Away() ? name + " (away)" : name;
            if (view.roster().at(i) != item)
                fuzz_session::fail("a roster item differs from its entry");
            if (i > 0 && !isListedAndOpen(users.Socket()))
                fuzz_session::fail("a participant's entry outlived its connection");
        }
        if (users.Count() == 0 || users.Select(0).Name() != "host" || users.Socket())
            fuzz_session::fail("entry 0 is not the host");
    }

    // The host's user selects an item (or none) and runs one of the actions on it.
    void userAction(std::uint8_t action, std::uint8_t item) {
        view.select(int(item % (view.rosterCount() + 1)) - 1);
        chat.ListBox1Click();
        const std::function<void()> actions[] = {
            [&] { chat.pmKickUserClick(); },
            [&] { chat.pmBeepClick(); },
            [&] { chat.pmSendIPClick(); },
            [&] { chat.WMActivateApp(false); },
            [&] { chat.WMActivateApp(true); },
            [&] {
                view.setInputText("hello");
                chat.Button1Click();
            },
            [&] {
                chat.sendPrivateMessage({"one", "two"});
            },
        };
        actions[action % std::size(actions)]();
    }

    // Every peer leaves; the host must be back where it started.
    void endRun() {
        for (SocketPairPeer& peer : peers)
            peer.close();
        settle();
        if (chat.users().Count() != 1 || chat.chatServer().connectionCount() != 0)
            fuzz_session::fail("the host kept a participant or a connection after everyone left");
        chat.WMActivateApp(true);
        view.select(-1);
        if (!chat.isHosting())
            fuzz_session::fail("the host stopped hosting");
    }
};

Host* host = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_session::start();
    host = new Host;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    StepScript script(data, size);
    while (!script.atEnd()) {
        const Step step = script.next();
        SocketPairPeer& peer = host->peers[step.peer];
        switch (step.action) {
        case StepAction::Send:
            host->send(peer, script.bytes(script.byte()));
            break;
        case StepAction::Flood: {
            const char value = char(script.byte());
            host->send(peer, QByteArray((script.byte() + 1) * StepScript::FloodUnit, value));
            break;
        }
        case StepAction::Settle:
            host->settle();
            break;
        case StepAction::Leave:
            peer.close();
            break;
        case StepAction::User: {
            const std::uint8_t action = script.byte();
            host->userAction(action, script.byte());
            break;
        }
        }
    }
    host->endRun();
    return 0;
}
