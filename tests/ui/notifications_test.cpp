// Desktop notifications, seen from the notification service: a session bus of the test's own
// (dbus-daemon), a notification server of the test's own on it that keeps every call and clicks
// when told, and the desktop program's windows under the offscreen platform.
#include "desktop_fixture.h"

#include "dialogs/Msg2User.h"
#include "tests/support/wait_for.h"

#include "platform/desktop_notifier.h"
#include "platform/settings_store.h"
#include "tests/support/chat_harness.h"
#include "ui/notices.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>

namespace {

const QString Service = u"org.freedesktop.Notifications"_qs;
const QString Path = u"/org/freedesktop/Notifications"_qs;

// A session bus of the test's own, with nothing on it but what the test puts there.
class PrivateBus {
public:
    PrivateBus() {
        QFile config(dir.filePath(u"bus.conf"_qs));
        config.open(QIODevice::WriteOnly);
        config.write("<busconfig>\n"
                     "  <type>session</type>\n"
                     "  <listen>unix:dir=" +
                     dir.path().toUtf8() +
                     "</listen>\n"
                     "  <auth>EXTERNAL</auth>\n"
                     "  <policy context=\"default\">\n"
                     "    <allow send_destination=\"*\"/>\n"
                     "    <allow receive_sender=\"*\"/>\n"
                     "    <allow own=\"*\"/>\n"
                     "  </policy>\n"
                     "</busconfig>\n");
        config.close();
        daemon.start(u"dbus-daemon"_qs,
                     {u"--config-file="_qs + config.fileName(), u"--print-address"_qs, u"--nofork"_qs});
        if (!daemon.waitForStarted() || !daemon.waitForReadyRead(10000))
            return;
        address = QString::fromUtf8(daemon.readLine().trimmed());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }
    ~PrivateBus() {
        // The tests are over. The beep's GSettings reading has a dconf worker on this bus, and
        // GLib ends the whole process with SIGTERM when its session bus goes away.
        std::signal(SIGTERM, SIG_IGN);
        daemon.kill();
        daemon.waitForFinished();
    }

    QTemporaryDir dir;
    QProcess daemon;
    QString address; // empty when the daemon did not start
};

// One Notify call as the service received it.
struct Shown {
    uint id;
    QString appName;
    uint replacesId;
    QString icon;
    QString title;
    QString body;
    QStringList actions;
    QVariantMap hints;
};

// The notification service, on a connection of its own.
class NotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit NotificationServer(const QString& address)
        : bus(QDBusConnection::connectToBus(address, u"notification-server"_qs)) {
        bus.registerObject(Path, this, QDBusConnection::ExportAllSlots);
    }

    bool start() { return bus.registerService(Service); }
    void stop() { bus.unregisterService(Service); }

    // The user clicks notification id (its default action); a service that can, gives the
    // activation token for the click first.
    void click(uint id, const QString& activationToken = {}) {
        if (!activationToken.isEmpty())
            emitSignal(u"ActivationToken"_qs, {id, activationToken});
        emitSignal(u"ActionInvoked"_qs, {id, u"default"_qs});
    }

    QList<Shown> shown;
    QList<uint> closed;
    bool markup = false; // whether it reads the body as markup
    bool silent = false; // whether it never answers a Notify

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& title,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int) {
        const uint id = replacesId != 0 ? replacesId : ++lastId;
        shown.append({id, appName, replacesId, icon, title, body, actions, hints});
        if (silent)
            setDelayedReply(true); // and no reply ever comes
        return id;
    }
    void CloseNotification(uint id) {
        closed.append(id);
        emitSignal(u"NotificationClosed"_qs, {id, 3u}); // closed by a call
    }
    QStringList GetCapabilities() {
        return markup ? QStringList{u"actions"_qs, u"body"_qs, u"body-markup"_qs}
                      : QStringList{u"actions"_qs, u"body"_qs};
    }

private:
    void emitSignal(const QString& name, const QVariantList& arguments) {
        QDBusMessage signal = QDBusMessage::createSignal(Path, Service, name);
        signal.setArguments(arguments);
        bus.send(signal);
    }

    QDBusConnection bus;
    uint lastId = 0;
};

PrivateBus* privateBus = nullptr;

void announce(Qt::ApplicationState state) {
    emit qGuiApp->applicationStateChanged(state);
}

// The warnings of the program about notifications, counted.
int notificationWarnings = 0;
QtMessageHandler previousHandler = nullptr;
void countWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.contains(u"notifications"_qs))
        ++notificationWarnings;
    previousHandler(type, context, text);
}

} // namespace

class NotificationsTest : public QObject {
    Q_OBJECT

    // A host with one participant, "peer", and the program in the background.
    struct Scene {
        DesktopFixture desktop;
        std::unique_ptr<RawPeer> peer;

        bool setUp() {
            if (!desktop.host() || !(peer = desktop.joinRaw("peer")) || !becomesActive(desktop.form))
                return false;
            announce(Qt::ApplicationInactive);
            return true;
        }
    };

    std::unique_ptr<NotificationServer> server;

    bool waitForShown(qsizetype count) {
        return waitUntil([&] { return server->shown.size() >= count; });
    }

private slots:
    void initTestCase() {
        QVERIFY2(privateBus && !privateBus->address.isEmpty(), "dbus-daemon did not start");
        QVERIFY2(
            QDBusConnection::sessionBus().isConnected(),
            qPrintable(privateBus->address + u" "_qs + QDBusConnection::sessionBus().lastError().message()));
    }

    void init() {
        server = std::make_unique<NotificationServer>(privateBus->address);
        QVERIFY(server->start());
    }
    void cleanup() { server.reset(); }

    void eachKindSaysWhoSentWhat_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::newRow("beep") << QByteArray("b0") << u"peer がビープを送りました"_qs << QString();
        QTest::newRow("private message")
            << sjis(u"m0:こんにちは\n二行目\n"_qs) << u"peer からのメッセージ"_qs << u"こんにちは\n二行目"_qs;
        QTest::newRow("private message of five lines")
            << QByteArray("m0:1\n2\n3\n4\n5\n") << u"peer からのメッセージ"_qs << u"1\n2\n3…"_qs;
        QTest::newRow("control characters stay on their line")
            << QByteArray("m0:a\rb\x1b[2J\n") << u"peer からのメッセージ"_qs << u"a\\x0db\\x1b[2J"_qs;
        QTest::newRow("text that looks like markup is text")
            << QByteArray("m0:<b>&</b>\n") << u"peer からのメッセージ"_qs << u"<b>&</b>"_qs;
        QTest::newRow("chat line") << sjis(u"[peer] : やあ"_qs) << u"peer"_qs << u"やあ"_qs;
        QTest::newRow("chat line of another form")
            << QByteArray("[no sender") << u"みるりん"_qs << u"[no sender"_qs;
    }
    void eachKindSaysWhoSentWhat() {
        QFETCH(QByteArray, message);
        QFETCH(QString, title);
        QFETCH(QString, body);
        Scene scene;
        settings_store::writeSwitch(settings_store::NotifyChatLines, true);
        QVERIFY(scene.setUp());
        scene.peer->send(message);
        QVERIFY(waitForShown(1));
        const Shown& shown = server->shown.first();
        QCOMPARE(shown.title, title);
        QCOMPARE(shown.body, body);
        QCOMPARE(shown.appName, u"みるりん"_qs);
        QCOMPARE(shown.icon, u"mirurin"_qs);
        QCOMPARE(shown.replacesId, 0u);
        QVERIFY(shown.actions.contains(u"default"_qs));
        QCOMPARE(shown.hints.value(u"urgency"_qs).toInt(), 1);
        QCOMPARE(shown.hints.value(u"desktop-entry"_qs).toString(), u"mirurin"_qs);
    }

    void aServiceThatReadsMarkupIsGivenThePeersTextEscaped() {
        server->markup = true;
        Scene scene;
        QVERIFY(scene.setUp());
        scene.peer->send("m0:<b>&</b> <a href=\"x\">\n");
        QVERIFY(waitForShown(1));
        QCOMPARE(server->shown.first().body, u"&lt;b&gt;&amp;&lt;/b&gt; &lt;a href=&quot;x&quot;&gt;"_qs);
    }

    void nothingIsShownWhileTheProgramIsActive() {
        Scene scene;
        QVERIFY(scene.setUp());
        announce(Qt::ApplicationActive);
        scene.peer->send("b0");
        QVERIFY(waitUntil([&] { return scene.desktop.logHas(u"send beep from peer"_qs); }));
        announce(Qt::ApplicationInactive);
        scene.peer->send("m0:x\n");
        QVERIFY(waitForShown(1));
        QCOMPARE(server->shown.size(), 1);
        QCOMPARE(server->shown.first().title, u"peer からのメッセージ"_qs);
    }

    // Five lines close together are one gathering: while the first call is on its way the newest
    // line waits, and its notification replaces the first. After a pause of the gathering time
    // the next line starts a new gathering, which takes the place of the one still open.
    void chatLinesCloseTogetherAreGathered() {
        Scene scene;
        settings_store::writeSwitch(settings_store::NotifyChatLines, true);
        QVERIFY(scene.setUp());
        for (int i = 1; i <= 5; ++i)
            scene.peer->send("[peer] : line " + QByteArray::number(i));
        QVERIFY(waitUntil(
            [&] { return !server->shown.isEmpty() && server->shown.last().title == u"新しい発言 5 件"_qs; }));
        const uint first = server->shown.first().id;
        for (qsizetype i = 1; i < server->shown.size(); ++i)
            QCOMPARE(server->shown[i].replacesId, first);
        QCOMPARE(server->shown.last().body, u"[peer] : line 5"_qs);

        // About time: the gathering ends, so that the next line starts a notification of its own.
        QTest::qWait(int(Notices::GatherTime.count()) + 100);
        const qsizetype before = server->shown.size();
        scene.peer->send("[peer] : later");
        QVERIFY(waitForShown(before + 1));
        QCOMPARE(server->shown.last().replacesId, first);
        QCOMPARE(server->shown.last().title, u"peer"_qs);
        QCOMPARE(server->shown.last().body, u"later"_qs);
    }

    // 5,000 beeps from one sender are one notification, replaced a few times, not 5,000 calls;
    // another sender's beep has a notification of its own.
    void aStormOfBeepsIsOneNotificationPerSender() {
        Scene scene;
        QVERIFY(scene.setUp());
        std::unique_ptr<RawPeer> other = scene.desktop.joinRaw("other");
        QVERIFY(other);
        scene.peer->send(QByteArrayList(5000, "b0"));
        other->send("b0");
        QVERIFY(
            waitUntil([&] { return scene.desktop.chat.users().Count() == 3 && server->shown.size() >= 2; }));
        QVERIFY(waitUntil(
            [&] { return scene.desktop.form.Memo1->lines().count("send beep from peer") == 5000; }));
        QVERIFY(!server->shown.isEmpty());
        const qsizetype calls = server->shown.size();
        QTest::qWait(AbsenceWaitMs); // about time: the answers to the last calls, and what waited behind them
        qInfo("5,000 beeps and one: %lld calls, then %lld", qint64(calls), qint64(server->shown.size()));
        QVERIFY2(server->shown.size() < 50, qPrintable(QString::number(server->shown.size())));
        QSet<uint> ids;
        for (const Shown& shown : std::as_const(server->shown))
            ids.insert(shown.id);
        QCOMPARE(ids.size(), 2);
    }

    // A service that never answers gets a bounded number of calls, however many senders write.
    void aSilentServiceGetsABoundedNumberOfCalls() {
        server->silent = true;
        Scene scene;
        QVERIFY(scene.setUp());
        std::vector<std::unique_ptr<RawPeer>> senders;
        for (int i = 0; i < 20; ++i) {
            senders.push_back(scene.desktop.joinRaw("s" + QByteArray::number(i)));
            QVERIFY(senders.back());
        }
        for (const auto& sender : senders)
            sender->send(QByteArrayList(50, "m0:x\n"));
        QVERIFY(waitUntil([&] { return scene.desktop.form.Memo1->lines().count("x") == 20 * 50; }));
        QVERIFY(waitUntil([&] { return server->shown.size() == qsizetype(DesktopNotifier::MaxInFlight); }));
        QTest::qWait(AbsenceWaitMs); // about time: nothing more comes
        QCOMPARE(server->shown.size(), qsizetype(DesktopNotifier::MaxInFlight));
    }

    void theSettingsMenuSwitchesEachKind() {
        Scene scene;
        ChatForm& form = scene.desktop.form;
        QVERIFY(!form.mmNotifyChatLines->isChecked());
        QVERIFY(form.mmNotifyMessages->isChecked());
        QVERIFY(scene.setUp());
        // By default: a chat line is not shown, a beep is.
        scene.peer->send("[peer] : quiet");
        scene.peer->send("b0");
        QVERIFY(waitForShown(1));
        QCOMPARE(server->shown.last().title, u"peer がビープを送りました"_qs);

        form.mmNotifyChatLines->trigger();
        form.mmNotifyMessages->trigger();
        QVERIFY(form.mmNotifyChatLines->isChecked());
        QVERIFY(!form.mmNotifyMessages->isChecked());
        QVERIFY(settings_store::readNotifyChatLines());
        QVERIFY(!settings_store::readNotifyMessages());
        scene.peer->send("b0");
        scene.peer->send("m0:quiet\n");
        scene.peer->send("[peer] : shown");
        QVERIFY(waitForShown(2));
        QCOMPARE(server->shown.size(), 2);
        QCOMPARE(server->shown.last().body, u"shown"_qs);
    }

    void theCheckMarksShowWhatIsStored() {
        DesktopFixture::config().writeSettingsFile("[General]\nNotifyChatLines=true\nNotifyMessages=false\n");
        DesktopWindows windows;
        QVERIFY(windows.form.mmNotifyChatLines->isChecked());
        QVERIFY(!windows.form.mmNotifyMessages->isChecked());
    }

    void aClickBringsBackTheWindowItIsAbout_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("privateWindow");
        QTest::newRow("beep: the chat window") << QByteArray("b0") << false;
        QTest::newRow("private message: its window") << QByteArray("m0:x\n") << true;
    }
    void aClickBringsBackTheWindowItIsAbout() {
        QFETCH(QByteArray, message);
        QFETCH(bool, privateWindow);
        Scene scene;
        QVERIFY(scene.setUp());
        QWidget elsewhere; // where the user is meanwhile
        elsewhere.show();
        elsewhere.activateWindow();
        QVERIFY(becomesActive(elsewhere));
        scene.peer->send(message);
        QVERIFY(waitForShown(1));
        server->click(server->shown.first().id);
        QWidget& window = privateWindow ? static_cast<QWidget&>(scene.desktop.windows.msgWindow)
                                        : static_cast<QWidget&>(scene.desktop.form);
        QVERIFY(becomesActive(window));
    }

    // A click on a private message's notice opens a reply to its sender whoever is selected,
    // wherever the sender's entry has moved, with an empty box, and clear of the message.
    void aClickOpensAReplyToTheSender_data() {
        QTest::addColumn<int>("selected"); // before the message; -1: nobody
        QTest::addColumn<bool>("earlierLeaves");
        QTest::newRow("another participant selected") << 3 << false;
        QTest::newRow("nobody selected") << -1 << false;
        QTest::newRow("someone before the sender left") << 3 << true;
    }
    void aClickOpensAReplyToTheSender() {
        QFETCH(int, selected);
        QFETCH(bool, earlierLeaves);
        DesktopFixture desktop;
        QVERIFY(desktop.host());
        auto earlier = desktop.joinRaw("earlier");
        auto taro = desktop.joinRaw(sjis(u"太郎"_qs));
        auto bob = desktop.joinRaw("bob");
        QVERIFY(earlier && taro && bob);
        TMsgWindow& window = desktop.windows.msgWindow;
        desktop.select(3); // a draft for bob, left in the closed window
        desktop.chat.pmSendMsgClick();
        QVERIFY(becomesActive(window));
        QTest::keyClicks(window.Memo1, u"old draft"_qs);
        window.bnCancel->click();
        desktop.select(selected);
        QWidget elsewhere;
        elsewhere.show();
        elsewhere.activateWindow();
        QVERIFY(becomesActive(elsewhere));
        announce(Qt::ApplicationInactive);
        taro->send(sjis(u"m0:こんにちは\n"_qs));
        QVERIFY(waitForShown(1));
        if (earlierLeaves) {
            earlier->close();
            QVERIFY(waitUntil([&] { return desktop.form.rosterCount() == 3; }));
        }
        server->click(server->shown.first().id);
        QVERIFY(becomesActive(window));
        QCOMPARE(window.windowTitle(), u"Message to 太郎"_qs);
        QCOMPARE(window.Memo1->toPlainText(), QString());
        QCOMPARE(desktop.form.rosterSelection(), earlierLeaves ? 1 : 2);
        // The message's block, from its head on, is in sight and not covered.
        const QByteArrayList& lines = desktop.form.Memo1->lines();
        const auto head = std::find_if(lines.begin(), lines.end(), [](const QByteArray& line) {
            return line.endsWith(sjis(u" incoming massage from 太郎 ----"_qs));
        });
        QVERIFY(head != lines.end());
        const QRect message = desktop.form.Memo1->linesOnScreen(head - lines.begin());
        QVERIFY(!message.isEmpty());
        QVERIFY(!window.frameGeometry().intersects(message));

        window.Memo1->insertPlainText(u"へんじ"_qs);
        window.bnOK->click();
        QVERIFY(taro->waitFor(sjis(u"m0:へんじ\n"_qs)));
        const QByteArrayList toBob = sentSoFar(*bob);
        QVERIFY(
            std::none_of(toBob.begin(), toBob.end(), [](const QByteArray& m) { return m.startsWith('m'); }));
    }

    void aClickForASenderWhoHasLeftOpensNoReply() {
        Scene scene;
        QVERIFY(scene.setUp());
        QWidget elsewhere;
        elsewhere.show();
        elsewhere.activateWindow();
        QVERIFY(becomesActive(elsewhere));
        scene.peer->send("m0:bye\n");
        QVERIFY(waitForShown(1));
        scene.peer->close();
        QVERIFY(waitUntil([&] { return scene.desktop.logHas(u"<peer> 任意切断"_qs); }));
        server->click(server->shown.first().id);
        QVERIFY(becomesActive(scene.desktop.form));
        QVERIFY(scene.desktop.logHas(u"<peer> はもうチャットにいないので、返事のウィンドウは開きません"_qs));
        QVERIFY(!scene.desktop.windows.msgWindow.isVisible());
    }

    // The service's activation token comes with the click (a Wayland compositor raises a window
    // only with one); a click without one has none.
    void theClickCarriesTheServicesActivationToken_data() {
        QTest::addColumn<QString>("token");
        QTest::newRow("a token") << u"token-1234"_qs;
        QTest::newRow("none") << QString();
    }
    void theClickCarriesTheServicesActivationToken() {
        QFETCH(QString, token);
        DesktopNotifier notifier;
        QList<DesktopNotifier::Activation> clicks;
        notifier.onActivated = [&](const DesktopNotifier::Activation& click) { clicks.append(click); };
        notifier.show(7, u"first"_qs, u"title"_qs, u"body"_qs, 42);
        QVERIFY(waitForShown(1));
        notifier.show(7, u"second"_qs, u"later"_qs, u"body"_qs, 43); // a notification of its own
        QVERIFY(waitForShown(2));
        server->click(server->shown.first().id, token);
        QVERIFY(waitUntil([&] { return !clicks.isEmpty(); }));
        QCOMPARE(clicks.first().tag, 7);
        QCOMPARE(clicks.first().subject, 42u);
        QCOMPARE(clicks.first().activationToken, token);
    }

    void aClickOnAnotherProgramsNotificationDoesNothing() {
        Scene scene;
        QVERIFY(scene.setUp());
        QWidget elsewhere;
        elsewhere.show();
        elsewhere.activateWindow();
        QVERIFY(becomesActive(elsewhere));
        scene.peer->send("b0");
        QVERIFY(waitForShown(1));
        server->click(server->shown.first().id + 100);
        scene.peer->send("b0"); // the click's signal comes before this answer
        QVERIFY(waitForShown(2));
        QCOMPARE(QApplication::activeWindow(), &elsewhere);
    }

    void comingBackClosesTheOpenNotifications() {
        Scene scene;
        QVERIFY(scene.setUp());
        scene.peer->send("b0");
        scene.peer->send("m0:x\n");
        QVERIFY(waitForShown(2));
        announce(Qt::ApplicationActive);
        QVERIFY2(waitUntil([&] { return server->closed.size() == 2; }),
                 qPrintable(QString::number(server->closed.size())));
        QCOMPARE(QSet<uint>(server->closed.begin(), server->closed.end()),
                 (QSet<uint>{server->shown[0].id, server->shown[1].id}));
        // Closed is closed: the next time closes nothing again.
        announce(Qt::ApplicationInactive);
        announce(Qt::ApplicationActive);
        scene.peer->send("m0:y\n"); // active: not shown, and a round trip over the bus meanwhile
        QVERIFY(waitUntil([&] { return scene.desktop.logHas(u"y"_qs); }));
        QTest::qWait(AbsenceWaitMs); // about time: no second close comes
        QCOMPARE(server->closed.size(), 2);
    }

    // No service on the bus: nothing is shown, one warning at most, and the chat goes on.
    void withoutTheServiceTheProgramStaysQuiet() {
        server->stop();
        notificationWarnings = 0;
        previousHandler = qInstallMessageHandler(countWarnings);
        const auto restore = qScopeGuard([] { qInstallMessageHandler(previousHandler); });
        Scene scene;
        QVERIFY(scene.setUp());
        for (int i = 0; i < 3; ++i)
            scene.peer->send("b0");
        scene.peer->send("m0:x\n");
        QVERIFY(waitUntil([&] { return notificationWarnings > 0; }));
        QTest::qWait(AbsenceWaitMs); // about time: the answers to the later calls, and no second warning
        QCOMPARE(notificationWarnings, 1);
        QVERIFY(server->shown.isEmpty());
        QVERIFY(scene.desktop.logHas(u"send beep from peer"_qs));
        QVERIFY(scene.desktop.logHas(u"x"_qs));
    }
};

int main(int argc, char** argv) {
    PrivateBus bus; // before the application: the program's session bus is this one
    privateBus = &bus;
    QApplication app(argc, argv);
    NotificationsTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "notifications_test.moc"
