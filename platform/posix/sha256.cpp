/*
 * Computes SHA-256 through libcrypto's EVP interface: the constructor starts a context kept in
 * State, Update feeds bytes, and HexDigest finishes; every libcrypto failure throws
 * std::runtime_error.
 */
#include "platform/sha256.h"

#include <openssl/evp.h>
#include <stdexcept>

#include "platform/text.h"

namespace platform {

struct Sha256::State {
  // Owned by this object and freed in the destructor.
  EVP_MD_CTX* Context = nullptr;
};

Sha256::Sha256() : Impl(std::make_unique<State>()) {
  Impl->Context = EVP_MD_CTX_new();
  if (!Impl->Context || EVP_DigestInit_ex(Impl->Context, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("libcrypto could not start a SHA-256 digest");
}

Sha256::~Sha256() { EVP_MD_CTX_free(Impl->Context); }

void Sha256::Update(std::string_view bytes) {
  if (EVP_DigestUpdate(Impl->Context, bytes.data(), bytes.size()) != 1)
    throw std::runtime_error("libcrypto could not go on with a SHA-256 digest");
}

std::string Sha256::HexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // Any size but 32 bytes, SHA-256's digest length, also throws.
  if (EVP_DigestFinal_ex(Impl->Context, digest, &size) != 1 || size != 32)
    throw std::runtime_error("libcrypto could not finish a SHA-256 digest");
  return HexDigits(digest, size);
}

}  // namespace platform
