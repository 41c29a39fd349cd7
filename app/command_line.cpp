#include "command_line.h"

std::variant<Options, UsageError> parseCommandLine(const QStringList& arguments) {
    Options options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString option = arguments[i];
        std::optional<QString> inlineValue;
        if (const qsizetype eq = option.indexOf(u'='); option.startsWith(u"--") && eq > 0) {
            inlineValue = option.mid(eq + 1);
            option.truncate(eq);
        }
        const auto value = [&]() -> std::optional<QString> {
            if (inlineValue)
                return inlineValue;
            if (i + 1 < arguments.size())
                return arguments[++i];
            return std::nullopt;
        };
        const bool takesValue = option == u"--connect" || option == u"--port" || option == u"--name";
        if (inlineValue && !takesValue)
            return UsageError{QStringLiteral("%1 takes no value").arg(option)};
        if (option == u"--headless") {
            options.headless = true;
        } else if (option == u"--host") {
            options.host = true;
        } else if (option == u"--trace") {
            options.trace = true;
        } else if (option == u"--discover") {
            options.discover = options.headless = true;
        } else if (takesValue) {
            const std::optional<QString> v = value();
            if (!v)
                return UsageError{QStringLiteral("%1 needs a value").arg(option)};
            if (option == u"--connect") {
                options.connect = *v;
            } else if (option == u"--name") {
                if (v->isEmpty())
                    return UsageError{QStringLiteral("--name needs a name")};
                options.name = *v;
            } else {
                bool ok = false;
                const uint port = v->toUInt(&ok);
                if (!ok || port == 0 || port > 65535)
                    return UsageError{QStringLiteral("--port needs a port number from 1 to 65535")};
                options.port = quint16(port);
            }
        } else {
            return UsageError{QStringLiteral("unknown option %1").arg(option)};
        }
    }
    if (options.host && options.connect)
        return UsageError{QStringLiteral("--host and --connect exclude each other")};
    if (options.discover && (options.host || options.connect))
        return UsageError{QStringLiteral("--discover excludes --host and --connect")};
    return options;
}

QString usageText() {
    return QStringLiteral(
        "usage: mirurin [--headless] [--host | --connect ADDRESS | --discover] [--port N] [--name NAME] [--trace]\n"
        "  --headless         run without a window: the log on standard output, commands on standard input\n"
        "  --host             start hosting at once\n"
        "  --connect ADDRESS  join the host at ADDRESS at once (\"\" for the clipboard, then the last address)\n"
        "                     (auto: the one host that answers on the local network)\n"
        "  --discover         list the hosts on the local network, one line each, and end\n"
        "  --port N           TCP port N instead of 6969 (and UDP port N for finding hosts)\n"
        "  --name NAME        chat name for this run; nothing is stored\n"
        "  --trace            every change of the window as one line on standard error\n");
}
