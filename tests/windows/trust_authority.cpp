// Adds a certificate authority to the root store of the tests' own Wine prefix, or takes it out
// again: trust_authority add|remove <PEM file>. Run by https-servers.mjs before and after the
// test program, so that the program's certificate checks start with the authority in place.
#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string action = argv[1];
  std::ifstream in(argv[2], std::ios::binary);
  const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DWORD size = 0;
  if (pem.empty() || !CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                                           nullptr, &size, nullptr, nullptr))
    return 3;
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size,
                            nullptr, nullptr))
    return 3;
  // The registry's own store: a deletion through the system store's collection is lost under Wine.
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
  if (!store) return 4;
  int status = 0;
  if (action == "add") {
    if (!CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size, CERT_STORE_ADD_REPLACE_EXISTING,
                                          nullptr))
      status = 5;
  } else if (action == "remove") {
    // Found by its bytes: the store's own search for an existing certificate did not find it under
    // Wine, and every run left its authority behind.
    PCCERT_CONTEXT found = nullptr;
    while ((found = CertEnumCertificatesInStore(store, found)) != nullptr) {
      if (found->cbCertEncoded == size && std::equal(der.begin(), der.end(), found->pbCertEncoded)) break;
    }
    if (found && !CertDeleteCertificateFromStore(found)) status = 5;  // frees found
  } else {
    status = 2;
  }
  CertCloseStore(store, 0);
  if (status != 0) std::fprintf(stderr, "trust_authority %s failed: %lu\n", action.c_str(), GetLastError());
  return status;
}
