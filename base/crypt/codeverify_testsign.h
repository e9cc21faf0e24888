// Tests and test tools only: a signing key made by OpenSSL (no private key is
// kept in the repository), or one read from a PEM file a test tool made and
// kept outside the repository, and the signed form of code for CodeVerify.
// PKCS #1 v1.5 signatures are deterministic: the same key signs the same
// bytes the same way.
#pragma once

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/crypt/codeverify.h"

class TestCodeSigner {
 public:
  // A new key.
  TestCodeSigner() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, 2048);
    EVP_PKEY_generate(ctx, &m_key);
    EVP_PKEY_CTX_free(ctx);
    ReadPublic();
  }
  // The key of a PEM file written by Save; Valid() is false when the file
  // cannot be read or holds no RSA-2048 key with a 3-byte exponent.
  explicit TestCodeSigner(const std::string& pemPath) {
    if (FILE* f = fopen(pemPath.c_str(), "rbe")) {
      m_key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
      fclose(f);
    }
    if (m_key && (EVP_PKEY_get_base_id(m_key) != EVP_PKEY_RSA || EVP_PKEY_get_bits(m_key) != 2048)) {
      EVP_PKEY_free(m_key);
      m_key = nullptr;
    }
    if (m_key) ReadPublic();
  }
  ~TestCodeSigner() { EVP_PKEY_free(m_key); }
  TestCodeSigner(const TestCodeSigner&) = delete;
  TestCodeSigner& operator=(const TestCodeSigner&) = delete;

  bool Valid() const { return m_key != nullptr && m_public; }
  // Writes the private key as PEM (PKCS #8) into a new file readable by the
  // owner only; false when the file exists or cannot be written.
  bool Save(const std::string& pemPath) const {
    const int fd = open(pemPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    FILE* f = fdopen(fd, "wb");
    if (!f) {
      close(fd);
      return false;
    }
    bool ok = PEM_write_PrivateKey(f, m_key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    ok = fclose(f) == 0 && ok;
    return ok;
  }

 private:
  void ReadPublic() {
    BIGNUM* n = nullptr;
    BIGNUM* e = nullptr;
    EVP_PKEY_get_bn_param(m_key, OSSL_PKEY_PARAM_RSA_N, &n);
    EVP_PKEY_get_bn_param(m_key, OSSL_PKEY_PARAM_RSA_E, &e);
    modulus.resize(256);
    exponent.resize(3);
    m_public = n && e && BN_bn2lebinpad(n, modulus.data(), 256) == 256 &&
               BN_bn2lebinpad(e, exponent.data(), 3) == 3 && (modulus[255] & 0x80);
    BN_free(n);
    BN_free(e);
  }

 public:
  bool SetKey() const { return CodeVerifySetKey(256, modulus.data(), 3, exponent.data()); }
  // payload, S over payload + role (u32 little-endian), u32 256, "ZSIG".
  std::vector<uint8_t> Sign(const std::vector<uint8_t>& payload, uint32_t role) const {
    std::vector<uint8_t> message = payload;
    for (int i = 0; i < 4; ++i) message.push_back(uint8_t(role >> (8 * i)));
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = nullptr;
    EVP_DigestSignInit(md, &pctx, EVP_sha256(), nullptr, m_key);
    EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING);
    size_t size = 256;
    std::vector<uint8_t> sig(256);
    EVP_DigestSign(md, sig.data(), &size, message.data(), message.size());
    EVP_MD_CTX_free(md);
    std::vector<uint8_t> out = payload;
    out.insert(out.end(), sig.begin(), sig.end());
    const uint8_t trailer[8] = {0, 1, 0, 0, 'Z', 'S', 'I', 'G'};
    out.insert(out.end(), trailer, trailer + 8);
    return out;
  }

  std::vector<uint8_t> modulus;   // little-endian
  std::vector<uint8_t> exponent;  // little-endian

 private:
  EVP_PKEY* m_key = nullptr;
  bool m_public = false;
};
