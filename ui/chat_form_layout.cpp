// The chat window's controls and their layout from the client area's size.
#include "chat_form.h"

#include "input_line.h"
#include "log_view.h"
#include "roster_view.h"

#include <QPushButton>
#include <QSplitter>

namespace {

// The client area's margins around the controls, in pixels.
constexpr int Margin = 8;
constexpr int BottomBand = 39; // below the panel: the input line and the button
constexpr int LineTop = 30;    // from the bottom to the input line and the button
constexpr int LineHeight = 21;
constexpr int ButtonWidth = 73;
constexpr int ButtonFromRight = 88;
constexpr int LineFromRight = 104;
constexpr int SplitterWidth = 5;
constexpr int LeastPaneWidth = 100; // a splitter drag keeps both views at least this wide

} // namespace

// The tab order (Edit1, Button1, Memo1, ListBox1) is the order in which the controls are made.
void ChatForm::buildControls() {
    Edit1 = new InputLine(clientArea);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Button1 = new QPushButton(QStringLiteral("接続"), clientArea);
    Button1->setObjectName(QStringLiteral("Button1"));
    Panel1 = new QWidget(clientArea);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Splitter1 = new QSplitter(Qt::Horizontal, Panel1);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(SplitterWidth);
    Splitter1->setOpaqueResize(true);
    Splitter1->setChildrenCollapsible(false);
    Memo1 = new LogView(Splitter1);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setMinimumWidth(LeastPaneWidth);
    Memo1->appendLine("Memo1"); // the design text, which FormCreate removes
    Memo1->setTypingTarget(*Edit1);
    ListBox1 = new RosterView(*PopupMenu1, Splitter1);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setMinimumWidth(LeastPaneWidth);
    Splitter1->addWidget(Memo1);
    Splitter1->addWidget(ListBox1);
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
}

// FormResize: the window's least size is kept by the window system; every resize lays the controls
// out again from the client area, which also undoes any width the splitter gave the log view.
void ChatForm::FormResize() {
    const int w = clientArea->width();
    const int h = clientArea->height();
    Panel1->setGeometry(Margin, 0, w - 2 * Margin, h - BottomBand);
    Splitter1->setGeometry(Panel1->rect());
    Splitter1->setSizes({w - 2 * Margin - SplitterWidth - RosterWidth, RosterWidth});
    Edit1->setGeometry(Margin, h - LineTop, w - LineFromRight - Margin, LineHeight);
    Button1->setGeometry(w - ButtonFromRight, h - LineTop, ButtonWidth, LineHeight);
}
