// SHA-256 of a stream of bytes, fed piece by piece. OpenSSL's implementation, which uses the
// processor's SHA instructions where it has them: a received file is hashed as it arrives, and
// at a gigabyte per second or more the hash keeps up with the loopback link.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

struct evp_md_ctx_st;

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(QByteArrayView bytes);
    // The digest of everything added, as 64 lowercase hexadecimal digits; the hash starts again.
    QByteArray hexResult();

private:
    evp_md_ctx_st* context;
};
