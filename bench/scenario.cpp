/*
 * Runs one load scenario from start to finish: it checks limits and the server, connects all
 * clients, applies the load, waits for the shared counters to reach a computed total and prints
 * one result line. Run owns the clients and the event threads, which count what arrives while the
 * main thread only polls those counts. A measurement starts after the joins have settled, except
 * in the join storm, where the joins are the measurement. Processor times are read just before and
 * after the load, so the steps between the two readings must stay in order. The return values
 * become the exit status: 0 when complete, 1 for a failure, 2 for settings that can't work.
 */
#include "scenario.h"

#include "event_thread.h"
#include "host_probe.h"
#include "joiner.h"
#include "send_plans.h"
#include "socket_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

// A fan-out that makes no progress for this long has stalled.
constexpr std::int64_t StallNs = 10'000'000'000;

// User and system time of the whole process, so the main thread's polling is included along with
// the event threads.
double processCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double seconds(std::int64_t ns) { return double(ns) * 1e-9; }

// One result line of key=value fields, easy to read for a script.
class ResultLine {
public:
    // Appends " key=value" and returns the line for chaining, so add("n", 100) gives " n=100".
    // Floating-point values keep six significant digits, other numbers are written in full, and
    // anything else is appended as text.
    template <typename T> ResultLine& add(const char* key, T value) {
        text_ += ' ';
        text_ += key;
        text_ += '=';
        if constexpr (std::is_floating_point_v<T>) {
            char number[32];
            std::snprintf(number, sizeof number, "%.6g", double(value));
            text_ += number;
        } else if constexpr (std::is_arithmetic_v<T>) {
            text_ += std::to_string(value);
        } else {
            text_ += value;
        }
        return *this;
    }
    // Each field brings its own leading space, so none is needed after "result".
    void print() const { std::printf("result%s\n", text_.c_str()); }

private:
    std::string text_;
};

// Everything a scenario sets up before its measurement: the clients, the threads, the joins.
class Run {
public:
    // Threads are started here, before any client exists on the network, so that join can hand
    // over each connection as it comes up. The last client becomes the observer.
    explicit Run(const Settings& s)
        : s(s), protocol(s.protocol == "irc" ? makeIrcProtocol() : makeChatProtocol(s.nameBytes)),
          clients(std::size_t(s.clients)) {
        for (int i = 0; i < s.clients; ++i)
            clients[std::size_t(i)].index = i;
        clients.back().observer = true;
        sending = std::make_unique<EventThread>(*protocol, counts);
        for (int t = 0; t < s.threads; ++t)
            reading.push_back(std::make_unique<EventThread>(*protocol, counts));
        sending->start();
        for (auto& thread : reading)
            thread->start();
    }

    ~Run() {
        // The threads stop before the descriptors are closed, so none of them can still be using a
        // descriptor that has been closed or given out again. After a fan-out this is the second
        // stop, since fanOut has already stopped them to read the latencies.
        stopThreads();
        for (Client& c : clients)
            closeAbortively(c);
    }

    void stopThreads() {
        sending->stop();
        for (auto& thread : reading)
            thread->stop();
    }

    JoinOutcome join(int parallel) {
        // Senders and the observer go to the sending thread, the rest are spread over the reading
        // threads by index. With 10 senders and 4 reading threads, client 13 goes to reading
        // thread 1 (13 % 4).
        const auto adopt = [this](Client& c) {
            if (c.index < s.senders || c.observer)
                sending->adopt(c);
            else
                reading[std::size_t(c.index) % reading.size()]->adopt(c);
        };
        return joinAll(clients, *protocol, s.port, parallel, counts, adopt, s.timeout);
    }

    // Waits until every member has heard of every later one; false when that does not happen.
    bool settle() {
        // The total depends on the protocol and assumes that the counter started at zero with this
        // Run, so notices that arrived during the joins count as well. Without this wait, late
        // roster traffic would be charged to the measurement that follows.
        const std::uint64_t expected = protocol->rosterNotices(std::uint64_t(s.clients));
        const std::int64_t deadline = nowNs() + std::int64_t(s.timeout) * 1'000'000'000;
        while (counts.rosterNotices.load() < expected && nowNs() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return counts.rosterNotices.load() >= expected;
    }

    // Fills `each` with the sending thread first and the reading threads after it, an order that
    // lets fanOut subtract two samples entry by entry. The return value is the process total,
    // which is more than the sum of the entries because of the main thread.
    double threadCpu(std::vector<double>& each) const {
        each.clear();
        each.push_back(sending->cpuSeconds());
        for (const auto& thread : reading)
            each.push_back(thread->cpuSeconds());
        return processCpuSeconds();
    }

    // Merges the histograms of all threads into a copy. Call it after stopThreads, when no thread
    // is still adding to its own.
    LatencyHistogram latency() const {
        LatencyHistogram all = sending->latency();
        for (const auto& thread : reading)
            all.merge(thread->latency());
        return all;
    }

    // A reference, so the settings have to outlive the Run.
    const Settings& s;
    std::unique_ptr<Protocol> protocol;
    std::vector<Client> clients;
    // Declared before the threads, as the protocol is, because both are passed to them. Members
    // are destroyed in reverse order, so the threads go first.
    SharedCounts counts;
    std::unique_ptr<EventThread> sending;
    std::vector<std::unique_ptr<EventThread>> reading;
};

void addCommon(ResultLine& line, const Settings& s) {
    line.add("scenario", s.scenario.c_str()).add("server", (s.label.empty() ? s.protocol : s.label).c_str()).add("protocol", s.protocol.c_str());
    line.add("n", s.clients);
}

void addMemory(ResultLine& line, const Settings& s, long emptyKib) {
    if (s.pid <= 0)
        return;
    // The memory per client is the growth of the peak since before the first connection. From 5000
    // KiB empty to 25000 KiB with 100 clients gives 200 KiB each.
    const long peak = peakResidentKib(s.pid);
    line.add("host_empty_hwm_kib", emptyKib).add("host_hwm_kib", peak);
    line.add("host_kib_per_client", double(peak - emptyKib) / double(s.clients));
}

void writeJoinTimes(const std::string& path, const std::vector<Client>& clients) {
    std::ofstream out(path);
    out << "# members_before join_us\n";
    // The index is written as the number of members before the client, which fits only when
    // clients join one after another. joinStorm therefore asks for one join at a time.
    for (const Client& c : clients)
        out << c.index << ' ' << double(c.joinedNs - c.connectNs) * 1e-3 << '\n';
}

int joinStorm(Run& run, long emptyKib) {
    const Settings& s = run.s;
    const JoinOutcome outcome = run.join(1);
    if (!outcome.ok) {
        std::fprintf(stderr, "load_driver: join storm failed: %s\n", outcome.failure.c_str());
        return 1;
    }
    // An unsettled run still prints its line, with settled=no, and ends with status 1. The waiting
    // here is not part of total_ms, which uses the times taken by the join itself.
    const bool settled = run.settle();
    std::vector<std::int64_t> times;
    for (const Client& c : run.clients)
        times.push_back(c.joinedNs - c.connectNs);
    // The last tenth shows what a join costs once the roster is long. 100 clients give 10 values,
    // and fewer than 10 clients still give one, so the mean never divides by zero.
    const std::size_t tenth = std::max<std::size_t>(1, times.size() / 10);
    const std::vector<std::int64_t> last(times.end() - std::ptrdiff_t(tenth), times.end());
    auto mean = [](const std::vector<std::int64_t>& v) {
        double sum = 0;
        for (auto t : v)
            sum += double(t);
        return sum / double(v.size());
    };
    // Sorted in a copy, because `times` has to stay in client order for the last tenth to mean the
    // latest joins and not the slowest.
    std::vector<std::int64_t> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    ResultLine line;
    addCommon(line, s);
    line.add("total_ms", seconds(outcome.endNs - outcome.startNs) * 1e3);
    line.add("mean_us", mean(times) * 1e-3).add("p50_us", double(sorted[sorted.size() / 2]) * 1e-3);
    line.add("last10_mean_us", mean(last) * 1e-3).add("last10_max_us", double(*std::max_element(last.begin(), last.end())) * 1e-3);
    line.add("settled", settled ? "yes" : "no");
    addMemory(line, s, emptyKib);
    line.print();
    if (!s.csv.empty())
        writeJoinTimes(s.csv, run.clients);
    return settled ? 0 : 1;
}

int fanOut(Run& run, long emptyKib) {
    const Settings& s = run.s;
    // With as many senders as clients, the observer would be a sender too.
    if (s.clients <= s.senders) {
        std::fprintf(stderr, "load_driver: a fan-out needs more clients than senders\n");
        return 2;
    }
    const JoinOutcome outcome = run.join(s.parallel);
    if (!outcome.ok) {
        std::fprintf(stderr, "load_driver: setting up failed: %s\n", outcome.failure.c_str());
        return 1;
    }
    if (!run.settle()) {
        std::fprintf(stderr, "load_driver: the roster notices of the joins did not all arrive\n");
        return 1;
    }
    std::vector<Client*> senders;
    for (int i = 0; i < s.senders; ++i)
        senders.push_back(&run.clients[std::size_t(i)]);
    SenderGroup group(*run.protocol, senders);
    const bool paced = s.scenario == "paced";
    // A paced run shares out its lines among the senders, a windowed one gives each sender the
    // full number: 100 lines and 10 senders make 100 or 1000.
    const int totalLines = paced ? s.lines : s.lines * s.senders;
    std::unique_ptr<SendPlan> plan;
    if (paced)
        plan = std::make_unique<PacedPlan>(group, s.lines, s.rate);
    else
        plan = std::make_unique<WindowedPlan>(group, s.lines, s.window);
    // A protocol that doesn't echo leaves out the sender. 1000 lines to 100 clients are 100000
    // deliveries with the echo and 99000 without.
    const std::uint64_t receivers = std::uint64_t(run.protocol->echoesToSender() ? s.clients : s.clients - 1);
    const std::uint64_t expected = std::uint64_t(totalLines) * receivers;

    std::vector<double> threadsBefore, threadsAfter;
    // All starting values are taken before setPlan, which sets the sending going, so no part of
    // the load escapes them.
    const double driverBefore = run.threadCpu(threadsBefore);
    const double hostBefore = s.pid > 0 ? cpuSeconds(s.pid) : 0;
    const double watchedBefore = s.watchPid > 0 ? cpuSeconds(s.watchPid) : 0;
    const std::int64_t wallBefore = nowNs();
    run.sending->setPlan(plan.get());

    std::uint64_t seen = 0;
    std::int64_t progressNs = nowNs();
    const std::int64_t deadline = progressNs + std::int64_t(s.timeout) * 1'000'000'000;
    // Ends when everything has arrived, at the timeout, or after StallNs without a new delivery.
    // Each change of the count restarts the stall clock, so a slow but moving run is cut off only
    // by the timeout.
    while (seen < expected && nowNs() < deadline && nowNs() - progressNs < StallNs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (const std::uint64_t now = run.counts.deliveries.load(); now != seen) {
            seen = now;
            progressNs = nowNs();
        }
    }
    const std::int64_t wallAfter = nowNs();
    const double driverAfter = run.threadCpu(threadsAfter);
    const double hostAfter = s.pid > 0 ? cpuSeconds(s.pid) : 0;
    const double watchedAfter = s.watchPid > 0 ? cpuSeconds(s.watchPid) : 0;
    // The plan and the group are locals that end with this function while the Run lives on, so the
    // sending thread has to let go of the plan first.
    run.sending->setPlan(nullptr);
    run.stopThreads();

    const double wall = seconds(wallAfter - wallBefore);
    // From the first send to the last delivery, for the throughput. The processor shares use
    // `wall` instead, since their samples were taken around that longer stretch, which includes
    // the polling delay and any stall.
    const double span = seconds(run.counts.lastDeliveryNs.load() - group.firstSendNs());
    double busiest = 0;
    // The share of one core used by the busiest thread: 1.8 s within 2 s of wall time is 0.9. A
    // value near 1 means the driver itself may be holding back the result.
    for (std::size_t t = 0; t < threadsAfter.size(); ++t)
        busiest = std::max(busiest, (threadsAfter[t] - threadsBefore[t]) / wall);
    const LatencyHistogram latency = run.latency();

    ResultLine line;
    addCommon(line, s);
    line.add("senders", s.senders).add("lines", totalLines);
    if (paced)
        line.add("rate", s.rate);
    else
        line.add("window", s.window);
    line.add("deliveries", seen).add("expected", expected).add("complete", seen >= expected ? "yes" : "no");
    line.add("seconds", span).add("per_second", double(seen) / span);
    line.add("p50_us", double(latency.quantile(0.50)) * 1e-3).add("p99_us", double(latency.quantile(0.99)) * 1e-3);
    line.add("max_us", double(latency.quantile(1.0)) * 1e-3);
    line.add("driver_threads", int(threadsAfter.size())).add("driver_cores", (driverAfter - driverBefore) / wall);
    line.add("driver_busiest_thread", busiest);
    if (s.pid > 0)
        line.add("host_cores", (hostAfter - hostBefore) / wall);
    if (s.watchPid > 0)
        line.add("watched_cores", (watchedAfter - watchedBefore) / wall);
    line.add("departures", run.counts.departures.load()).add("dropped", run.counts.endedConnections.load());
    addMemory(line, s, emptyKib);
    line.print();
    return seen >= expected ? 0 : 1;
}

// Sets up N members, as for a fan-out; false (and why on standard error) when that fails.
bool setUp(Run& run) {
    const JoinOutcome outcome = run.join(run.s.parallel);
    if (!outcome.ok) {
        std::fprintf(stderr, "load_driver: setting up failed: %s\n", outcome.failure.c_str());
        return false;
    }
    if (!run.settle()) {
        std::fprintf(stderr, "load_driver: the roster notices of the joins did not all arrive\n");
        return false;
    }
    return true;
}

// Waits until the count reaches `expected`, at most the timeout and while it makes progress.
bool waitFor(const std::atomic<std::uint64_t>& count, std::uint64_t expected, int timeoutSeconds) {
    // The count is cumulative and read before the first sleep, so a total reached earlier returns
    // at once.
    std::uint64_t seen = count.load();
    std::int64_t progressNs = nowNs();
    const std::int64_t deadline = progressNs + std::int64_t(timeoutSeconds) * 1'000'000'000;
    while (seen < expected && nowNs() < deadline && nowNs() - progressNs < StallNs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (const std::uint64_t now = count.load(); now != seen) {
            seen = now;
            progressNs = nowNs();
        }
    }
    return seen >= expected;
}

// Every member but the observer ends its side of the connection at once (its reading side stays
// open, so that it takes a FIN, not a reset, and leaves no port waiting); the storm lasts until
// the observer has heard every departure.
int leaveStorm(Run& run) {
    const Settings& s = run.s;
    if (!setUp(run))
        return 1;
    const double hostBefore = s.pid > 0 ? cpuSeconds(s.pid) : 0;
    const std::int64_t start = nowNs();
    // Only the sending side is shut, and the descriptors stay open until the Run is destroyed. The
    // observer stays connected because its count is what ends the storm.
    for (Client& c : run.clients)
        if (!c.observer)
            ::shutdown(c.fd, SHUT_WR);
    const std::uint64_t expected = std::uint64_t(s.clients - 1);
    const bool complete = waitFor(run.counts.observerDepartures, expected, s.timeout);
    const double hostAfter = s.pid > 0 ? cpuSeconds(s.pid) : 0;
    ResultLine line;
    addCommon(line, s);
    line.add("departures", run.counts.observerDepartures.load()).add("expected", expected);
    line.add("complete", complete ? "yes" : "no");
    // Uses the time stamped at the last departure, so the polling interval of waitFor adds nothing
    // to it.
    line.add("leave_ms", seconds(run.counts.lastObserverDepartureNs.load() - start) * 1e3);
    if (s.pid > 0)
        line.add("host_cpu_ms", (hostAfter - hostBefore) * 1e3);
    line.print();
    return complete ? 0 : 1;
}

// The observer, the last to join, beeps the first member again and again: the host's processor
// time per beep.
int beepCost(Run& run) {
    const Settings& s = run.s;
    if (!setUp(run))
        return 1;
    // Sent in bursts, each once the one before has arrived, so that no queue grows.
    constexpr int Burst = 500;
    const std::string burst = [] {
        // The length 3 takes in the literal's closing NUL, which ends a message in the chat's
        // protocol. A burst is therefore 1500 bytes.
        std::string one("b1", 3);
        std::string all;
        for (int i = 0; i < Burst; ++i)
            all += one;
        return all;
    }();
    const Client& from = run.clients.back();
    const double hostBefore = s.pid > 0 ? cpuSeconds(s.pid) : 0;
    const std::int64_t start = nowNs();
    bool complete = true;
    std::uint64_t sent = 0;
    // Only whole bursts are sent, so --beeps is a minimum: 20000 takes 40 bursts, 20100 takes 41
    // and sends 20500. The cost below is divided by what was really sent.
    while (complete && sent < std::uint64_t(s.beeps)) {
        for (std::size_t at = 0; at < burst.size();) {
            // A send may take only part of the burst, and the loop goes on from there. A full
            // socket is tried again at once, any other error ends the run without a result line.
            // MSG_NOSIGNAL turns a closed connection into such an error instead of a signal that
            // would kill the driver.
            const ssize_t n = ::send(from.fd, burst.data() + at, burst.size() - at, MSG_NOSIGNAL);
            if (n > 0)
                at += std::size_t(n);
            else if (errno != EAGAIN && errno != EINTR)
                return 1;
        }
        sent += Burst;
        // Both sides are running totals, so the wait covers all bursts so far. The timeout starts
        // anew for each burst.
        complete = waitFor(run.counts.beeps, sent, s.timeout);
    }
    const double wall = seconds(nowNs() - start);
    const double hostAfter = s.pid > 0 ? cpuSeconds(s.pid) : 0;
    ResultLine line;
    addCommon(line, s);
    line.add("beeps", sent).add("received", run.counts.beeps.load()).add("complete", complete ? "yes" : "no");
    line.add("seconds", wall);
    // Seconds to microseconds per beep: 0.1 s of host time over 20000 beeps is 5.
    if (s.pid > 0)
        line.add("beep_us", (hostAfter - hostBefore) * 1e6 / double(sent));
    line.print();
    return complete ? 0 : 1;
}

} // namespace

int runScenario(const Settings& s) {
    const long files = raiseFileLimit();
    // The 64 leave room for descriptors that aren't clients, so 100 clients need a limit of at
    // least 164. Checking first avoids running out halfway through the joins.
    if (files < s.clients + 64) {
        std::fprintf(stderr, "load_driver: %d clients need more open files than the limit of %ld\n", s.clients, files);
        return 2;
    }
    reserveDescriptors(s.clients + 64);
    if (!waitListening(s.port, 15000)) {
        std::fprintf(stderr, "load_driver: nothing listens on 127.0.0.1:%d\n", s.port);
        return 1;
    }
    // Read before the Run connects anyone, as the base for the memory per client. -1 marks that no
    // process was given, and addMemory then leaves the fields out.
    const long emptyKib = s.pid > 0 ? peakResidentKib(s.pid) : -1;
    Run run(s);
    if (s.scenario == "leave")
        return leaveStorm(run);
    if (s.scenario == "beep")
        return beepCost(run);
    // fanOut takes both "fanout" and "paced" and tells them apart itself. Other names don't get
    // this far, as the command line is checked against the five known ones.
    return s.scenario == "join" ? joinStorm(run, emptyKib) : fanOut(run, emptyKib);
}
