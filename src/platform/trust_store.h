#pragma once
// The system's trust anchors for TLS verification when no CA file is
// configured.
typedef struct ssl_ctx_st SSL_CTX;

namespace zelvo::platform {

// Adds the system's trusted root certificates to ctx's verify store: OpenSSL's
// default paths on POSIX; on Windows, where OpenSSL knows no system store, the
// certificates of the "ROOT" system store. False when the store cannot be
// read (OpenSSL's error queue may tell why).
bool load_system_trust_store(SSL_CTX* ctx);

}  // namespace zelvo::platform
