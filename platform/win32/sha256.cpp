#include "platform/sha256.h"

#include <windows.h>

#include <bcrypt.h>
#include <stdexcept>

#include "platform/text.h"

namespace platform {

// CNG's hash object: its provider is opened once for the process (CNG allows the handle on any
// thread); each digest has a hash object of its own.
struct Sha256::State {
  BCRYPT_HASH_HANDLE Hash = nullptr;
};

namespace {

BCRYPT_ALG_HANDLE Provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0)
      throw std::runtime_error("the system offers no SHA-256");
    return opened;
  }();
  return provider;
}

}  // namespace

Sha256::Sha256() : Impl(std::make_unique<State>()) {
  if (BCryptCreateHash(Provider(), &Impl->Hash, nullptr, 0, nullptr, 0, 0) < 0)
    throw std::runtime_error("the system could not start a SHA-256 digest");
}

Sha256::~Sha256() {
  if (Impl->Hash) BCryptDestroyHash(Impl->Hash);
}

void Sha256::Update(std::string_view bytes) {
  while (!bytes.empty()) {
    const ULONG piece = static_cast<ULONG>(bytes.size() < (1u << 30) ? bytes.size() : 1u << 30);
    if (BCryptHashData(Impl->Hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), piece,
                       0) < 0)
      throw std::runtime_error("the system could not go on with a SHA-256 digest");
    bytes.remove_prefix(piece);
  }
}

std::string Sha256::HexDigest() {
  unsigned char digest[32];
  if (BCryptFinishHash(Impl->Hash, digest, sizeof digest, 0) < 0)
    throw std::runtime_error("the system could not finish a SHA-256 digest");
  return HexDigits(digest, sizeof digest);
}

}  // namespace platform
