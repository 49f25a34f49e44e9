#include "support/tls_server.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace testing_support {
namespace {

SSL_CTX* make_context() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  bool made = key != nullptr && cert != nullptr && ctx != nullptr;
  if (made) {
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from an hour ago to an hour ahead, so small clock differences don't matter.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    // Issuer equals subject, which makes the certificate self-signed.
    X509_set_issuer_name(cert, name);
    made = X509_set_pubkey(cert, key) == 1 && X509_sign(cert, key, EVP_sha256()) > 0 &&
           SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1;
  }
  // The context keeps its own references to certificate and key, so these are freed in every case.
  X509_free(cert);
  EVP_PKEY_free(key);
  if (!made) {
    SSL_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}

}  // namespace

SelfSignedTlsServer::SelfSignedTlsServer() : m_ctx(make_context()) {
  m_server = std::make_unique<LoopbackHttpServer>(LoopbackHttpServer::RawConnections{[this](int fd) {
    if (m_ctx == nullptr) {
      return;
    }
    // The client refuses the certificate during the handshake; nothing more is exchanged.
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(m_ctx));
    SSL_set_fd(ssl, fd);
    (void)SSL_accept(ssl);
    SSL_free(ssl);
  }});
}

SelfSignedTlsServer::~SelfSignedTlsServer() {
  // The server goes first, so no connection handler can use the context after it is freed.
  m_server.reset();
  SSL_CTX_free(static_cast<SSL_CTX*>(m_ctx));
}

std::string SelfSignedTlsServer::origin() const {
  return "https://127.0.0.1:" + std::to_string(m_server->port());
}

}  // namespace testing_support
