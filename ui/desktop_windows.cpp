/*
 * Joins the chat logic to its windows: given a sink, the logic reaches the form through a
 * TraceView, otherwise directly.
 */
#include "desktop_windows.h"

#include "file_transfers.h"

namespace {

std::unique_ptr<TraceView> traceOf(ChatView& view, DesktopWindows::TraceSink sink) {
    return sink ? std::make_unique<TraceView>(view, std::move(sink)) : nullptr;
}

} // namespace

// traceOf gets a copy of sink, because the body still tests and uses it.
DesktopWindows::DesktopWindows(TraceSink sink)
    : trace(traceOf(form, sink)), chat(trace ? static_cast<ChatView&>(*trace) : form) {
    wireTransfers(chat, transfers, form);
    if (sink)
        traceTransfers(transfers, sink);
    form.attach(chat, {userNameDialog, msgWindow, aboutBox});
    if (trace)
        form.onNotice = [this](const Notice& notice) { trace->traceNotice(notice); };
    msgWindow.attach(chat);
}
