/*
 * Applies the port and the optional name first, so the guarded creation handler runs with both
 * set.
 */
#include "chat_start.h"

#include "chat/main.h"
#include "platform/app_error.h"
#include "platform/cp932.h"

void startChat(TChatWindow& chat, const Options& options) {
    chat.setPort(options.port);
    if (options.name)
        chat.setNameOverride(cp932::fromUnicode(*options.name));
    app_error::guarded([&] { chat.FormCreate(); });
}
