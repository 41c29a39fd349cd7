// The desktop program's windows for a widget test: created as the program creates them, over a
// temporary settings store, started (FormCreate) and shown offscreen; and a hand for the modal
// windows (message boxes, dialogs) that open while a handler runs. Shared by the tests of ui/ and
// dialogs/, header only.
#pragma once

#include "platform/cp932.h"
#include "tests/support/raw_peer.h"
#include "tests/support/temp_config.h"
#include "tests/support/wait_for.h"
#include "ui/desktop_windows.h"
#include "ui/input_line.h"
#include "ui/log_view.h"
#include "ui/roster_view.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>

class DesktopFixture {
public:
    explicit DesktopFixture(const QString& name = QStringLiteral("ken")) {
        chat.setNameOverride(cp932::fromUnicode(name));
        chat.FormCreate();
        form.show();
        form.activateWindow();
    }

    // Hosting on a port of the system's choosing; 0 when it failed.
    quint16 host() {
        chat.setPort(0);
        chat.mmStartOnServerClick();
        return chat.isHosting() ? chat.chatServer().boundPort() : 0;
    }

    // Types the host's address and presses the action button, then waits for the join to finish.
    bool join(quint16 port) {
        chat.setPort(port);
        form.Edit1->setText(QStringLiteral("127.0.0.1"));
        chat.Button1Click();
        return waitUntil([this] { return chat.isJoined() && chat.myIndex() > 0; });
    }

    // A participant of this desktop's host, by hand: it has sent "j" + name and taken everything
    // up to the end of its join sequence; null when that failed.
    std::unique_ptr<RawPeer> joinRaw(const QByteArray& name) {
        auto peer = RawPeer::connectTo(chat.chatServer().boundPort());
        if (!peer)
            return nullptr;
        peer->send("j" + name);
        return peer->takeThrough("y").isEmpty() ? nullptr : std::move(peer);
    }

    // The roster view's selection as the user sets it, with the click the logic hears of.
    void select(int index) { form.ListBox1->setCurrentRow(index); }

    bool logHas(const QString& line) const { return form.Memo1->lines().contains(cp932::fromUnicode(line)); }

    // One settings store for the whole test program (Qt keeps the first folder it sees), emptied
    // for each desktop; never the user's own.
    static TempConfig& config() {
        static TempConfig store;
        return store;
    }

private:
    // Before the windows: building the chat window already reads settings (the save dialog's own).
    struct FreshSettings {
        FreshSettings() { config().removeSettingsFile(); }
    } fresh;

public:
    DesktopWindows windows;
    ChatForm& form = windows.form;
    TChatWindow& chat = windows.chat;
};

// Waits until the window is the program's active window. (QTest::qWaitForWindowActive takes a
// dialog over the active window for active at once.)
inline bool becomesActive(QWidget& window) {
    return waitUntil([&window] { return QApplication::activeWindow() == &window; });
}

// What this desktop's host sent the peer until now: a chat line of the peer's comes back after
// all of it.
inline QByteArrayList sentSoFar(RawPeer& peer) {
    const QByteArray marker = "[marker] : settled";
    peer.send(marker);
    QByteArrayList sent = peer.takeThrough(marker);
    if (!sent.isEmpty())
        sent.removeLast();
    return sent;
}

// What a message box showed.
struct BoxLooks {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons; // from left to right
    QString defaultButton;
};

inline BoxLooks looksOf(QMessageBox& box) {
    QList<QAbstractButton*> buttons = box.buttons();
    std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
    BoxLooks looks{box.windowTitle(), box.text(), box.icon(), {}, {}};
    for (QAbstractButton* button : buttons)
        looks.buttons.append(button->text());
    if (box.defaultButton())
        looks.defaultButton = box.defaultButton()->text();
    return looks;
}

// Hands every modal window that opens while it lives to the handler, once, from inside that
// window's own event loop; the handler answers it (clicks a button, accepts, rejects).
class ModalHand {
public:
    explicit ModalHand(std::function<void(QWidget&)> handler) : handler(std::move(handler)) {
        QObject::connect(&timer, &QTimer::timeout, [this] { lookForModal(); });
        timer.start(5);
    }

    // Answers every message box with the button of that text and keeps what each one showed.
    static std::function<void(QWidget&)> answerBoxes(const QString& button, QList<BoxLooks>& seen) {
        return [button, &seen](QWidget& modal) {
            auto* box = qobject_cast<QMessageBox*>(&modal);
            if (!box)
                return;
            seen.append(looksOf(*box));
            const QList<QAbstractButton*> buttons = box->buttons();
            const auto answer =
                std::find_if(buttons.begin(), buttons.end(), [&](auto* b) { return b->text() == button; });
            if (answer != buttons.end())
                (*answer)->click();
            else
                box->reject();
        };
    }

    int handled = 0;

private:
    void lookForModal() {
        // A dialog that closed may open again later (the dialogs live as long as the program).
        open.removeIf([](const QPointer<QWidget>& window) { return !window || !window->isVisible(); });
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || open.contains(modal))
            return;
        open.append(modal);
        ++handled;
        // From the modal window's own event loop, not from inside this timer: an answer that opens
        // another modal window (a question before replacing a file) must find the timer running.
        QMetaObject::invokeMethod(
            modal,
            [this, window = QPointer<QWidget>(modal)] {
                if (window)
                    handler(*window);
            },
            Qt::QueuedConnection);
    }

    std::function<void(QWidget&)> handler;
    QTimer timer;
    QList<QPointer<QWidget>> open; // handled and still open, a message box over a dialog included
};
