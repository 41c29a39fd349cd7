// The plainest copy of a file over TCP, to measure the file transfer against: a sender that
// reads the file and writes the socket, and a receiver that reads the socket and writes a file,
// both with buffers of 1 MiB and nothing else (no request, no hash, no resume).
//
//   file_copy receive PORT OUTPUT   listens on 127.0.0.1:PORT, takes one connection, writes
//                                   OUTPUT; prints "BYTES SECONDS PEAK_KIB" (from the accept
//                                   to the end of the stream; its own peak resident memory)
//   file_copy send PORT INPUT       connects to 127.0.0.1:PORT and sends INPUT
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t BufferBytes = 1 << 20;

[[noreturn]] void fail(const char* what) {
    std::perror(what);
    std::exit(1);
}

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool writeAll(int descriptor, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(descriptor, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

long peakKib() {
    FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    long kib = -1;
    while (status && std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kib = std::atol(line + 6);
    if (status)
        std::fclose(status);
    return kib;
}

int receive(int port, const char* output) {
    const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = loopback(port);
    if (::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listening, 1) != 0)
        fail("listen");
    std::printf("listening\n");
    std::fflush(stdout);
    const int connection = ::accept(listening, nullptr, nullptr);
    const auto start = std::chrono::steady_clock::now();
    const int file = ::open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (connection < 0 || file < 0)
        fail("accept or open");
    std::vector<char> buffer(BufferBytes);
    long long bytes = 0;
    for (ssize_t n; (n = ::read(connection, buffer.data(), buffer.size())) > 0; bytes += n)
        if (!writeAll(file, buffer.data(), size_t(n)))
            fail("write");
    ::close(file);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%lld %.3f %ld\n", bytes, seconds, peakKib());
    return 0;
}

int send(int port, const char* input) {
    const int connection = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(port);
    if (::connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        fail("connect");
    const int file = ::open(input, O_RDONLY);
    if (file < 0)
        fail("open");
    std::vector<char> buffer(BufferBytes);
    for (ssize_t n; (n = ::read(file, buffer.data(), buffer.size())) > 0;)
        if (!writeAll(connection, buffer.data(), size_t(n)))
            fail("send");
    ::close(connection);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4)
        return std::fprintf(stderr, "usage: file_copy receive|send PORT FILE\n"), 2;
    const std::string role = argv[1];
    const int port = std::atoi(argv[2]);
    return role == "receive" ? receive(port, argv[3]) : role == "send" ? send(port, argv[3]) : 2;
}
