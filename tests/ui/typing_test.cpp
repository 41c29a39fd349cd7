// What typing does to the chat window: the log never changes by typing, what is typed or composed
// while the log has the focus goes to the input line with the focus, and the input line sends
// what it shows (a pasted line break is a blank there).
#include "desktop_fixture.h"
#include "tests/support/wait_for.h"

#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QTest>

namespace {

// The input method's events as Qt delivers them to the focus widget.
void compose(QWidget& to, const QString& preedit) {
    QInputMethodEvent event(preedit, {});
    QApplication::sendEvent(&to, &event);
}
void commit(QWidget& to, const QString& text) {
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(&to, &event);
}

// The input method as ibus behaves: it holds a composition until the event that commits it has
// been delivered, and a focus move meanwhile makes it commit what it holds once more (to the
// widget that has the focus then). Bounded, so that a widget that moves the focus on every commit
// shows as text committed more than once rather than as a hang.
class HoldingInputMethod : public QObject {
public:
    explicit HoldingInputMethod(QWidget& focus) : focus(focus) { qApp->installEventFilter(this); }
    ~HoldingInputMethod() override { qApp->removeEventFilter(this); }

    void commit(const QString& text) {
        held = text;
        deliver();
        held.clear();
    }

private:
    void deliver() {
        QInputMethodEvent event;
        event.setCommitString(held);
        QApplication::sendEvent(QApplication::focusWidget(), &event);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &focus && event->type() == QEvent::FocusOut && !held.isEmpty() && ++again <= 3)
            deliver();
        return false;
    }

    QWidget& focus;
    QString held;
    int again = 0;
};

// Where the log's focus and selection stand before the user types.
enum class InLog { CursorAfterALine, EverythingSelected };

} // namespace

class TypingTest : public QObject {
    Q_OBJECT

    // A host whose log holds a participant's lines, the log with the focus as a click leaves it.
    struct Scene {
        DesktopFixture desktop;
        std::unique_ptr<RawPeer> peer;
        QString shown; // the log as it shows

        bool setUp(InLog where) {
            if (!desktop.host() || !(peer = desktop.joinRaw(sjis(u"太郎"))))
                return false;
            peer->send(sjis(u"[太郎] : 再現用 3 行目"));
            if (!waitUntil([&] { return desktop.logHas(u"[太郎] : 再現用 3 行目"_qs); }))
                return false;
            LogView& log = *desktop.form.Memo1;
            log.showPending();
            QTest::mouseClick(log.viewport(), Qt::LeftButton, {}, log.cursorRect().center());
            if (where == InLog::EverythingSelected)
                log.selectAll();
            log.moveCursor(QTextCursor::End, where == InLog::EverythingSelected ? QTextCursor::KeepAnchor
                                                                                : QTextCursor::MoveAnchor);
            shown = log.toPlainText();
            return QApplication::focusWidget() == &log;
        }

        static QByteArray sjis(const QString& text) { return cp932::fromUnicode(text); }
        static QByteArray sjis(const char16_t* text) { return sjis(QString::fromUtf16(text)); }
    };

private slots:
    void theInputMethodsTextGoesToTheInputLine_data() {
        QTest::addColumn<InLog>("where");
        QTest::newRow("cursor after someone's line") << InLog::CursorAfterALine;
        QTest::newRow("the whole log selected") << InLog::EverythingSelected;
    }
    void theInputMethodsTextGoesToTheInputLine() {
        QFETCH(InLog, where);
        Scene scene;
        QVERIFY(scene.setUp(where));
        ChatForm& form = scene.desktop.form;
        compose(*form.Memo1, u"てすと"_qs);
        QCOMPARE(QApplication::focusWidget(), form.Memo1); // a composition is not cut short
        commit(*form.Memo1, u"てすと"_qs);
        QCOMPARE(form.Memo1->toPlainText(), scene.shown);
        QCOMPARE(form.Edit1->text(), u"てすと"_qs);
        QVERIFY(waitUntil([&] { return QApplication::focusWidget() == form.Edit1; }));
        // Enter sends it as the host's line, and the log shows it as a line of its own.
        QTest::keyClick(form.Edit1, Qt::Key_Return);
        QVERIFY(scene.peer->waitFor(Scene::sjis(u"[ken] : てすと")));
        QVERIFY(scene.desktop.logHas(u"[ken] : てすと"_qs));
        QVERIFY(scene.desktop.logHas(u"[太郎] : 再現用 3 行目"_qs));
    }

    // A commit is taken once, even by an input method that commits again when the focus moves.
    void aCommitIsTakenOnceWhenTheFocusMoves() {
        Scene scene;
        QVERIFY(scene.setUp(InLog::CursorAfterALine));
        ChatForm& form = scene.desktop.form;
        HoldingInputMethod inputMethod(*form.Memo1);
        compose(*form.Memo1, u"日本語"_qs);
        inputMethod.commit(u"日本語"_qs);
        QVERIFY(waitUntil([&] { return QApplication::focusWidget() == form.Edit1; }));
        QCOMPARE(form.Edit1->text(), u"日本語"_qs);
        QCOMPARE(form.Memo1->toPlainText(), scene.shown);
    }

    // Keys that write go on after what is half typed in the input line, which is not replaced.
    void printableKeysGoToTheInputLine() {
        Scene scene;
        ChatForm& form = scene.desktop.form;
        QVERIFY(scene.setUp(InLog::EverythingSelected));
        form.Edit1->setText(u"hello"_qs);
        QTest::keyClicks(form.Memo1, u" world"_qs);
        QCOMPARE(form.Memo1->toPlainText(), scene.shown);
        QCOMPARE(form.Edit1->text(), u"hello world"_qs);
        QCOMPARE(QApplication::focusWidget(), form.Edit1);
    }

    // The log's own keys stay with it: copying the selection, selecting, moving, Enter.
    void theLogsOwnKeysStayWithIt() {
        Scene scene;
        ChatForm& form = scene.desktop.form;
        QVERIFY(scene.setUp(InLog::EverythingSelected));
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(form.Memo1, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), scene.shown);
        for (Qt::Key key :
             {Qt::Key_Up, Qt::Key_PageUp, Qt::Key_Home, Qt::Key_Return, Qt::Key_Backspace, Qt::Key_Delete})
            QTest::keyClick(form.Memo1, key);
        QTest::keyClick(form.Memo1, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), form.Memo1);
        QCOMPARE(form.Memo1->toPlainText(), scene.shown);
        QVERIFY(form.Edit1->text().isEmpty());
    }

    // The input method puts its candidates where the composition is: at the input line's cursor.
    void theCompositionIsPlacedAtTheInputLine() {
        Scene scene;
        ChatForm& form = scene.desktop.form;
        QVERIFY(scene.setUp(InLog::CursorAfterALine));
        compose(*form.Memo1, u"か"_qs);
        const QRect asked = form.Memo1->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const QRect there = form.Edit1->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        QCOMPARE(form.Memo1->mapToGlobal(asked.topLeft()), form.Edit1->mapToGlobal(there.topLeft()));
        QVERIFY(form.Memo1->inputMethodQuery(Qt::ImEnabled).toBool());
    }

    // Line breaks and tabs of a paste become blanks in the input line, and that is what is sent.
    void aPasteIsSentAsTheLineShowsIt_data() {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("line");
        QTest::newRow("line feeds") << u"1行目\n2行目です\n"_qs << u"1行目 2行目です "_qs;
        QTest::newRow("CR LF, one blank each") << u"from\r\nmail\r\n"_qs << u"from mail "_qs;
        QTest::newRow("a tab") << u"a\tb"_qs << u"a b"_qs;
        QTest::newRow("other control characters") << u"a\rb\x1b[1mc"_qs << u"a b [1mc"_qs;
        QTest::newRow("Unicode line separators") << u"a\u2028b\u2029c"_qs << u"a b c"_qs;
        QTest::newRow("a NUL goes") << u"hi\0d1"_qs << u"hid1"_qs;
    }
    void aPasteIsSentAsTheLineShowsIt() {
        QFETCH(QString, clipboard);
        QFETCH(QString, line);
        DesktopFixture desktop;
        QVERIFY(desktop.host());
        auto peer = desktop.joinRaw("peer");
        QVERIFY(peer);
        ChatForm& form = desktop.form;
        QVERIFY(becomesActive(form));
        QGuiApplication::clipboard()->setText(clipboard);
        form.Edit1->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(form.Edit1, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(form.Edit1->text(), line);
        QCOMPARE(form.Edit1->cursorPosition(), line.size()); // the cursor after what was pasted
        QTest::keyClick(form.Edit1, Qt::Key_Return);
        const QByteArray sent = "[ken] : " + cp932::fromUnicode(line);
        QVERIFY(peer->waitFor(sent));
        QVERIFY(form.Memo1->lines().contains(sent));
    }

    // A paste into the middle of the line keeps the cursor after it, whatever came before.
    void aPasteInTheMiddleKeepsTheCursorAfterIt() {
        DesktopFixture desktop;
        ChatForm& form = desktop.form;
        QVERIFY(becomesActive(form));
        form.Edit1->setText(u"[]"_qs);
        form.Edit1->setCursorPosition(1);
        QGuiApplication::clipboard()->setText(u"x\r\ny"_qs);
        form.Edit1->paste();
        QCOMPARE(form.Edit1->text(), u"[x y]"_qs);
        QCOMPARE(form.Edit1->cursorPosition(), 4);
    }

    // A drop and the program's own text go the same way.
    void aDropAndTheProgramsTextToo() {
        DesktopFixture desktop;
        ChatForm& form = desktop.form;
        form.setInputText(cp932::fromUnicode(u"192.168.0.10\n"_qs));
        QCOMPARE(form.Edit1->text(), u"192.168.0.10 "_qs);
        form.Edit1->clear();
        QMimeData data;
        data.setText(u"one\ntwo"_qs);
        QDropEvent drop(QPointF(4, 4), Qt::CopyAction, &data, Qt::LeftButton, {});
        QDragEnterEvent enter(QPoint(4, 4), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(form.Edit1, &enter);
        QApplication::sendEvent(form.Edit1, &drop);
        QCOMPARE(form.Edit1->text(), u"one two"_qs);
    }

    // The private message window keeps its line breaks: they are its lines.
    void thePrivateMessageWindowKeepsItsLineBreaks() {
        DesktopFixture desktop;
        TMsgWindow& window = desktop.windows.msgWindow;
        QGuiApplication::clipboard()->setText(u"one\ntwo"_qs);
        window.Memo1->paste();
        QCOMPARE(window.shownLines(), (QStringList{u"one"_qs, u"two"_qs}));
    }
};

QTEST_MAIN(TypingTest)
#include "typing_test.moc"
