// Reads a release made by scripts/release back with the program's own update code, as an
// installed package of an older version would: the manifest from an HTTPS server on loopback
// through fetch_update_release, then the package through verify_installer_signature.
//
//   obrin-release-check MANIFEST PACKAGE PUBLIC_KEY_FILE RUNNING_VERSION [PLATFORM]
//
// Prints what it found; exits 0 when the release is offered to a build of PLATFORM running
// RUNNING_VERSION, points at PACKAGE by name and the package's signature holds. PLATFORM is
// linux-x86_64-deb (the Debian-package build, by default) or windows-x86_64-nsis (the Windows
// build with its installer).
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>

#include "tools.h"
#include "update/fetch.h"
#include "update/signature.h"

namespace {

int refuse(const std::string& text) {
  std::fprintf(stderr, "release check: %s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace obrin;
  if (argc != 5 && argc != 6)
    return refuse("usage: obrin-release-check MANIFEST PACKAGE PUBLIC_KEY_FILE RUNNING_VERSION [PLATFORM]");
  const std::string platform = argc == 6 ? argv[5] : "linux-x86_64-deb";
  update::Target target;
  if (platform == "linux-x86_64-deb")
    target = update::Target{"linux", "x86_64", update::InstallerKind::deb};
  else if (platform == "windows-x86_64-nsis")
    target = update::Target{"windows", "x86_64", update::InstallerKind::nsis};
  else
    return refuse("unknown platform: " + platform);
  const std::filesystem::path package_path = argv[2];
  try {
    const std::string manifest = test::read_file(argv[1]);
    const std::string package = test::read_file(package_path);
    const std::string pubkey = test::base64(test::read_file(argv[3]));

    test::HttpsServer server;
    server.routes().Get("/latest.json", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(manifest, "application/json");
    });
    server.start();

    update::UpdateContext context;
    context.target = target;
    context.install.pubkey = pubkey;
    context.install.product_name = "OBRIN";
    context.http.ca_bundle = test::test_certificate().cert.string();
    const auto manifest_url = url::parse_url(server.base_url() + "/latest.json");
    if (!manifest_url) return refuse("bad loopback address: " + manifest_url.error());

    const auto fetched = update::fetch_update_release(*manifest_url, argv[4], context);
    if (!fetched) return refuse("the manifest does not read: " + fetched.error());
    if (!*fetched) return refuse(std::string("the manifest offers no update to version ") + argv[4]);
    const update::UpdateRelease& release = **fetched;
    std::printf("version %s\nurl %s\nnotes %s\n", release.version.c_str(), release.download_url.href().c_str(),
                release.notes.value_or("(none)").c_str());

    const std::string href = release.download_url.href();
    const std::string name = package_path.filename().string();
    if (href.size() < name.size() + 1 || href.substr(href.size() - name.size() - 1) != "/" + name)
      return refuse("the manifest points at " + href + ", not at " + name);

    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(package.data()), package.size());
    const auto verified = update::verify_installer_signature(bytes, release.signature, pubkey, release.version);
    if (!verified) return refuse("the package does not verify: " + verified.error());
    std::printf("signature verified\n");
    return 0;
  } catch (const std::exception& error) {
    return refuse(error.what());
  }
}
