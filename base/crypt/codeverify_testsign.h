// Tests only: a signing key made by OpenSSL once per process (no private key is
// kept in the repository) and the signed form of code for CodeVerify.
#pragma once

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/crypt/codeverify.h"

class TestCodeSigner {
 public:
  TestCodeSigner() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, 2048);
    EVP_PKEY_generate(ctx, &m_key);
    EVP_PKEY_CTX_free(ctx);
    BIGNUM* n = nullptr;
    BIGNUM* e = nullptr;
    EVP_PKEY_get_bn_param(m_key, OSSL_PKEY_PARAM_RSA_N, &n);
    EVP_PKEY_get_bn_param(m_key, OSSL_PKEY_PARAM_RSA_E, &e);
    modulus.resize(256);
    exponent.resize(3);
    BN_bn2lebinpad(n, modulus.data(), 256);
    BN_bn2lebinpad(e, exponent.data(), 3);
    BN_free(n);
    BN_free(e);
  }
  ~TestCodeSigner() { EVP_PKEY_free(m_key); }
  TestCodeSigner(const TestCodeSigner&) = delete;
  TestCodeSigner& operator=(const TestCodeSigner&) = delete;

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
};
