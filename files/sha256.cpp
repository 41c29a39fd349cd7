/*
 * Keeps one OpenSSL digest context for the object's whole life and readies it again after each
 * result.
 */
#include "sha256.h"

#include <openssl/evp.h>

Sha256::Sha256() : context(EVP_MD_CTX_new()) {
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(context);
}

void Sha256::add(QByteArrayView bytes) {
    EVP_DigestUpdate(context, bytes.data(), size_t(bytes.size()));
}

QByteArray Sha256::hexResult() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    // A finished context takes no more bytes until it is initialised again.
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    return QByteArray(reinterpret_cast<const char*>(digest), length).toHex();
}
