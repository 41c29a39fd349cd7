// SHA-256 on Windows, where the build has no OpenSSL: Qt's own implementation, behind the same
// opaque context as OpenSSL's on Linux (sha256.cpp).
#include "sha256.h"

#include <QCryptographicHash>

struct evp_md_ctx_st {
    QCryptographicHash hash{QCryptographicHash::Sha256};
};

Sha256::Sha256() : context(new evp_md_ctx_st) {}

Sha256::~Sha256() { delete context; }

void Sha256::add(QByteArrayView bytes) { context->hash.addData(bytes); }

QByteArray Sha256::hexResult() {
    const QByteArray digest = context->hash.result().toHex();
    context->hash.reset();
    return digest;
}
