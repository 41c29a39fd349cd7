// The load driver: simulated participants on 127.0.0.1 against the chat host or an IRC server,
// one scenario per run, its result as one line of key=value fields on standard output.
#include "scenario.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The defaults in brackets are text only. parse sets none of them, so the real ones come from
// Settings and both places have to be changed together.
const char* const Usage =
    "usage: load_driver --port P [options]\n"
    "       load_driver --free-port\n"
    "  --scenario join|fanout|paced|leave|beep  (fanout)\n"
    "  --protocol chat|irc           (chat)\n"
    "  --clients N                   participants (100)\n"
    "  --senders S                   of them sending (10)\n"
    "  --lines K                     fanout: lines per sender; paced: lines in all (100)\n"
    "  --window W                    fanout: lines in flight per sender (16)\n"
    "  --rate R                      paced: lines per second in all (20)\n"
    "  --threads T                   reading threads besides the sending one (4)\n"
    "  --parallel J                  joins at once while setting up a fan-out (4)\n"
    "  --pid PID                     the server under test, for memory and CPU time\n"
    "  --watch-pid PID               fanout, paced: another process whose CPU time is reported\n"
    "  --name-bytes B                chat: names of at least B bytes\n"
    "  --beeps K                     beep: beeps in all (20000)\n"
    "  --csv FILE                    join: every join time\n"
    "  --label NAME                  the server's name in the result line\n"
    "  --timeout SECONDS             for each phase (120)\n";

// A port nobody listens on right now, for the next server to take.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, which asks the kernel to pick a free one.
    // getsockname then reads back which port bind was given.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    ::close(fd);
    // The kernel reports the port in network byte order. The socket never listened or connected,
    // so closing it leaves nothing behind that would keep the next server from binding the same
    // port.
    return ntohs(address.sin_port);
}

// Reads the options as pairs of name and value into s, where a later pair overrides an earlier
// one. False means an unknown option, a missing value or a setting out of range, and main answers
// each of these with the usage text.
bool parse(int argc, char** argv, Settings& s) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (i + 1 >= argc)
            return false;
        const char* value = argv[++i];
        // Converted for every option, even those that take text. A word gives 0, which the range
        // check below refuses wherever a positive number is needed, while for --pid it means the
        // same as no process given.
        const int number = std::atoi(value);
        if (option == "--scenario")
            s.scenario = value;
        else if (option == "--protocol")
            s.protocol = value;
        else if (option == "--port")
            s.port = number;
        else if (option == "--clients")
            s.clients = number;
        else if (option == "--senders")
            s.senders = number;
        else if (option == "--lines")
            s.lines = number;
        else if (option == "--window")
            s.window = number;
        else if (option == "--rate")
            s.rate = std::atof(value);
        else if (option == "--threads")
            s.threads = number;
        else if (option == "--parallel")
            s.parallel = number;
        else if (option == "--pid")
            s.pid = number;
        else if (option == "--watch-pid")
            s.watchPid = number;
        else if (option == "--name-bytes")
            s.nameBytes = number;
        else if (option == "--beeps")
            s.beeps = number;
        else if (option == "--csv")
            s.csv = value;
        else if (option == "--label")
            s.label = value;
        else if (option == "--timeout")
            s.timeout = number;
        else
            return false;
    }
    const bool known = (s.scenario == "join" || s.scenario == "fanout" || s.scenario == "paced" ||
                        s.scenario == "leave" || s.scenario == "beep") &&
                       (s.protocol == "chat" || s.protocol == "irc");
    // Checked after the loop, so the order of the options doesn't matter and untouched defaults
    // are checked too. At least two clients are needed because Run makes the last one the
    // observer. That senders stay below clients is left to fanOut.
    return known && s.port > 0 && s.clients > 1 && s.senders > 0 && s.lines > 0 && s.window > 0 &&
           s.rate > 0 && s.threads > 0 && s.parallel > 0 && s.timeout > 0 && s.nameBytes >= 0 &&
           s.nameBytes <= 255 && s.beeps > 0;
}

} // namespace

int main(int argc, char** argv) {
    // Handled before parse, which would refuse an option without a value.
    if (argc == 2 && std::strcmp(argv[1], "--free-port") == 0) {
        const int port = freePort();
        std::printf("%d\n", port);
        return port > 0 ? 0 : 1;
    }
    Settings settings;
    if (!parse(argc, argv, settings)) {
        std::fputs(Usage, stderr);
        // Status 2 stands for a request that can't be run, 1 for a run that failed. The text goes
        // to standard error so that a script reading standard output finds only result lines.
        return 2;
    }
    return runScenario(settings);
}
