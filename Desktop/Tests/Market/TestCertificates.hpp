#pragma once
// TestCertificates: a test certificate authority and a server certificate it
// signs for the given host names, made with OpenSSL for one test: P-256
// keys, valid from an hour ago for a day. The CA is written as PEM into the
// given folder (for the client's CA file); the server's key and certificate
// stay in memory. Test code only; any thread.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Desktop::TestCertificates {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

// Stops the test program: the fixture cannot work without its certificates.
[[noreturn]] inline void Abort(const char* what) {
  std::fprintf(stderr, "TestCertificates: %s\n", what);
  std::abort();
}

inline Key NewKey() {
  Key key(EVP_EC_gen("P-256"));
  if (!key) Abort("no P-256 key");
  return key;
}

inline void AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  if (extension == nullptr || X509_add_ext(certificate, extension, -1) != 1) Abort("an extension was refused");
  X509_EXTENSION_free(extension);
}

// A certificate named `common_name` for `key`; self-signed when `issuer` is null.
inline Certificate NewCertificate(const std::string& common_name, EVP_PKEY* key, long serial, X509* issuer) {
  Certificate certificate(X509_new());
  if (!certificate) Abort("no certificate");
  X509* made = certificate.get();
  X509_set_version(made, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(made), serial);
  X509_gmtime_adj(X509_getm_notBefore(made), -3'600);
  X509_gmtime_adj(X509_getm_notAfter(made), 86'400);
  X509_set_pubkey(made, key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(made), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
  X509* signer = issuer != nullptr ? issuer : made;
  X509_set_issuer_name(made, X509_get_subject_name(signer));
  return certificate;
}

inline void Sign(X509* certificate, EVP_PKEY* key) {
  if (X509_sign(certificate, key, EVP_sha256()) == 0) Abort("signing failed");
}

struct Authority {
  std::filesystem::path CaFile;  // The CA certificate, PEM.
  Key ServerKey;
  Certificate ServerCertificate;
};

// The CA and the server certificate naming every host in `hosts`.
inline Authority MakeAuthority(const std::filesystem::path& folder, const std::vector<std::string>& hosts) {
  Key ca_key = NewKey();
  Certificate ca = NewCertificate("Dravel Test CA", ca_key.get(), 1, nullptr);
  AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  Sign(ca.get(), ca_key.get());

  Key server_key = NewKey();
  Certificate server = NewCertificate("Dravel Local Source", server_key.get(), 2, ca.get());
  std::string names;
  for (const std::string& host : hosts) names += (names.empty() ? "DNS:" : ",DNS:") + host;
  AddExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
  AddExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  AddExtension(server.get(), ca.get(), NID_subject_alt_name, names);
  AddExtension(server.get(), ca.get(), NID_subject_key_identifier, "hash");
  AddExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
  Sign(server.get(), ca_key.get());

  Authority authority{
      .CaFile = folder / "ca.pem", .ServerKey = std::move(server_key), .ServerCertificate = std::move(server)};
  std::FILE* file = std::fopen(authority.CaFile.c_str(), "wb");
  if (file == nullptr) Abort("the CA file cannot be written");
  const bool written = PEM_write_X509(file, ca.get()) == 1;
  if (std::fclose(file) != 0 || !written) Abort("the CA file was not written");
  return authority;
}

}  // namespace Desktop::TestCertificates
