// The manifest request and the installer download against HTTPS servers on loopback.
#include "update/fetch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include "tools.h"
#include "update/signature.h"

namespace obrin::update {
namespace {

using namespace std::chrono_literals;

// The kind decides which manifest keys are tried: with nsis the lookup goes from
// "windows-x86_64-nsis" to "windows-x86_64", while a build of unknown kind has only the second key
// and fills {{bundle_type}} with "unknown".
const Target NSIS_BUILD{"windows", "x86_64", InstallerKind::nsis};
const Target UNKNOWN_KIND_BUILD{"windows", "x86_64", std::nullopt};

// The install settings are marker values that the manifest test expects to find again, unchanged,
// in the release. The CA bundle is the test certificate itself; without it a request to the
// loopback servers fails verification.
UpdateContext context_for(const Target& target) {
  UpdateContext context;
  context.target = target;
  context.install.pubkey = "pubkey-setting";
  context.install.product_name = "OBRIN";
  context.install.process_args = {"obrin", "--autostart"};
  context.http.ca_bundle = test::test_certificate().cert.string();
  return context;
}

// A bad address is recorded as a non-fatal failure and an empty Url comes back, so the calling
// test goes on instead of stopping here. The error text is read only when parsing failed, because
// a successful result holds none.
url::Url parsed(const std::string& text) {
  auto u = url::parse_url(text);
  EXPECT_TRUE(u) << text << ": " << (u ? "" : u.error());
  return u.value_or(url::Url{});
}

// A manifest server: answers /latest.json with the status and body of the case and records
// what it was asked.
struct ManifestServer {
  test::HttpsServer server;
  int status = 200;
  std::string body;
  // Incremented by the handler while serving and read by the test, hence atomic. The test that
  // expects no request at all relies on the start value of zero.
  std::atomic<int> requests{0};
  // These hold what the latest request sent, since a new request overwrites them, and they stay
  // empty until one arrives.
  std::string accept, user_agent, target_query;

  ManifestServer() {
    // The handler captures this and reads status and body when a request comes in, so a test can
    // change them between fetches and use one server for a whole table of cases. For the same
    // reason the object must stay where it was constructed.
    server.routes().Get("/latest.json", [this](const httplib::Request& req, httplib::Response& res) {
      ++requests;
      accept = req.get_header_value("Accept");
      user_agent = req.get_header_value("User-Agent");
      // Without a t parameter in the address this is an empty string; only the placeholder test
      // sends one.
      target_query = req.get_param_value("t");
      res.status = status;
      // A 204 response has no body in HTTP, so content is set only for the other statuses.
      if (status != 204) res.set_content(body, "application/json");
    });
    server.start();
  }
  url::Url manifest_url() const { return parsed(server.base_url() + "/latest.json"); }
};

// The addresses and signatures all differ, so the result shows which entry was picked. The text is
// raw JSON that the cases splice in after the "platforms" key, adding the closing brace of the
// outer object themselves.
const std::string PLATFORMS_BOTH = R"({
  "windows-x86_64-nsis": {"url": "https://dl.example/setup-nsis.exe", "signature": "sig-nsis"},
  "windows-x86_64": {"url": "https://dl.example/setup.exe", "signature": "sig-plain"},
  "linux-x86_64": {"url": "https://dl.example/linux.deb", "signature": "sig-linux"}})";

struct Expected {
  std::string version;
  std::string url;
  std::string signature;
};

// Status and body go to the server, running and target to the fetch. In a row, {} leaves the
// optional empty. The test looks at error first, so a row that set both would have its release
// ignored.
struct ManifestCase {
  std::string name;
  int status;
  std::string body;
  std::string running;
  Target target;
  // Exactly one of: an error text, a release, or neither (no update).
  std::optional<std::string> error;
  std::optional<Expected> release;
};

// The rows also pin down the order of the checks. The status comes before the body: a valid
// manifest sent with 500 is refused. A missing top-level url is an error even when the version is
// old, but the platforms object is searched only for a newer version, so an old version with empty
// platforms is "no update" and not a missing key.
TEST(FetchUpdateRelease, EvaluatesTheManifest) {
  // The message lists the keys in the order they are tried, the one with the installer kind first.
  // For a build of unknown kind the list has just the plain key, which is why that row spells out
  // its own text.
  const std::string missing_keys_nsis =
      "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found in the response "
      "`platforms` object";
  // Versions are compared after leading v's are dropped: "vv1.0.0" becomes 1.0.0, and "v0.1.3"
  // equals the running 0.1.3, so it is no update. A release outranks its candidate, 1.0.0 over
  // 1.0.0-rc.1. Build metadata counts too, although semantic versioning gives it no precedence:
  // +build.2 is newer than +build.1 and older than +build.3.
  const std::vector<ManifestCase> cases = {
      {"204 means no update", 204, "", "0.1.3", NSIS_BUILD, {}, {}},
      {"404", 404, "{}", "0.1.3", NSIS_BUILD, "Could not fetch a valid release JSON from the remote", {}},
      {"500 with a valid manifest",
       500,
       R"({"version":"9.0.0","url":"https://dl.example/a","signature":"s"})",
       "0.1.3",
       NSIS_BUILD,
       "Could not fetch a valid release JSON from the remote",
       {}},
      {"top-level url and signature",
       200,
       R"({"version":"0.2.0","notes":"n","pub_date":"2024-05-01T12:00:00Z","url":"https://dl.example/a.exe","signature":"s"})",
       "0.1.3",
       NSIS_BUILD,
       {},
       Expected{"0.2.0", "https://dl.example/a.exe", "s"}},
      {"leading v",
       200,
       R"({"version":"v0.2.0","url":"https://dl.example/a.exe","signature":"s"})",
       "0.1.3",
       NSIS_BUILD,
       {},
       Expected{"0.2.0", "https://dl.example/a.exe", "s"}},
      {"\"name\" instead of \"version\"",
       200,
       R"({"name":"vv1.0.0","url":"https://dl.example/a.exe","signature":"s"})",
       "0.1.3",
       NSIS_BUILD,
       {},
       Expected{"1.0.0", "https://dl.example/a.exe", "s"}},
      {"201 is a manifest too",
       201,
       R"({"version":"0.2.0","url":"https://dl.example/a.exe","signature":"s"})",
       "0.1.3",
       NSIS_BUILD,
       {},
       Expected{"0.2.0", "https://dl.example/a.exe", "s"}},
      {"both platform keys: the kind's entry wins",
       200,
       R"({"version":"0.2.0","platforms":)" + PLATFORMS_BOTH + "}",
       "0.1.3",
       NSIS_BUILD,
       {},
       Expected{"0.2.0", "https://dl.example/setup-nsis.exe", "sig-nsis"}},
      {"only the plain key",
       200,
       R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"https://dl.example/setup.exe","signature":"p"}}})",
       "0.1.3",
       NSIS_BUILD,
       {},
       Expected{"0.2.0", "https://dl.example/setup.exe", "p"}},
      {"unknown kind tries only the plain key",
       200,
       R"({"version":"0.2.0","platforms":)" + PLATFORMS_BOTH + "}",
       "0.1.3",
       UNKNOWN_KIND_BUILD,
       {},
       Expected{"0.2.0", "https://dl.example/setup.exe", "sig-plain"}},
      {"platforms beat top-level url",
       200,
       R"({"version":"0.2.0","url":"https://dl.example/top.exe","signature":"top","platforms":)" + PLATFORMS_BOTH + "}",
       "0.1.3",
       NSIS_BUILD,
       {},
       Expected{"0.2.0", "https://dl.example/setup-nsis.exe", "sig-nsis"}},
      {"no key for this build",
       200,
       R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://dl.example/l","signature":"s"}}})",
       "0.1.3",
       NSIS_BUILD,
       missing_keys_nsis,
       {}},
      {"no key for this build, unknown kind",
       200,
       R"({"version":"0.2.0","platforms":{}})",
       "0.1.3",
       UNKNOWN_KIND_BUILD,
       "None of the fallback platforms `[\"windows-x86_64\"]` were found in the response `platforms` object",
       {}},
      {"older version: no platform lookup", 200, R"({"version":"0.1.0","platforms":{}})", "0.1.3", NSIS_BUILD, {}, {}},
      {"equal version: no update", 200, R"({"version":"v0.1.3","platforms":{}})", "0.1.3", NSIS_BUILD, {}, {}},
      {"release above its release candidate",
       200,
       R"({"version":"1.0.0","url":"https://dl.example/a","signature":"s"})",
       "1.0.0-rc.1",
       NSIS_BUILD,
       {},
       Expected{"1.0.0", "https://dl.example/a", "s"}},
      {"newer build metadata is an update",
       200,
       R"({"version":"1.0.0+build.2","url":"https://dl.example/a","signature":"s"})",
       "1.0.0+build.1",
       NSIS_BUILD,
       {},
       Expected{"1.0.0+build.2", "https://dl.example/a", "s"}},
      {"older build metadata is not",
       200,
       R"({"version":"1.0.0+build.2","url":"https://dl.example/a","signature":"s"})",
       "1.0.0+build.3",
       NSIS_BUILD,
       {},
       {}},
      {"missing signature",
       200,
       R"({"version":"0.2.0","url":"https://dl.example/a.exe"})",
       "0.1.3",
       NSIS_BUILD,
       "the `signature` field was not set on the updater response",
       {}},
      {"missing url",
       200,
       R"({"version":"0.2.0","signature":"s"})",
       "0.1.3",
       NSIS_BUILD,
       "the `url` field was not set on the updater response",
       {}},
      {"missing url checked even for an old version",
       200,
       R"({"version":"0.0.1","signature":"s"})",
       "0.1.3",
       NSIS_BUILD,
       "the `url` field was not set on the updater response",
       {}},
      {"missing version",
       200,
       R"({"url":"https://dl.example/a.exe","signature":"s"})",
       "0.1.3",
       NSIS_BUILD,
       "missing field `version`",
       {}},
      {"version of the wrong type",
       200,
       R"({"version":2,"url":"https://dl.example/a.exe","signature":"s"})",
       "0.1.3",
       NSIS_BUILD,
       "invalid type for `version`: expected a string, found number",
       {}},
      {"installer over plain http",
       200,
       R"({"version":"0.2.0","url":"http://dl.example/a.exe","signature":"s"})",
       "0.1.3",
       NSIS_BUILD,
       "The update's download address must use a secure protocol like `https`.",
       {}},
      {"platform installer over plain http",
       200,
       R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"http://dl.example/a","signature":"s"}}})",
       "0.1.3",
       NSIS_BUILD,
       "The update's download address must use a secure protocol like `https`.",
       {}},
      {"platform entry without signature",
       200,
       R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"https://dl.example/a"}}})",
       "0.1.3",
       NSIS_BUILD,
       "missing field `signature` in `platforms.windows-x86_64`",
       {}},
  };

  ManifestServer server;
  for (const ManifestCase& c : cases) {
    // Both fields must be set before the fetch, because the handler reads them while the fetch is
    // waiting for its answer.
    server.status = c.status;
    server.body = c.body;
    const auto result = fetch_update_release(server.manifest_url(), c.running, context_for(c.target));
    if (c.error) {
      // The fatal check guards the next line, since error() may only be read from a failed result.
      // It also ends the whole test, so the rows after a failing one are not run.
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), *c.error) << c.name;
    } else if (c.release) {
      ASSERT_TRUE(result) << c.name << ": " << result.error();
      // The result has two layers: the outer one is success or an error text, the inner one is a
      // release or nothing. Both must be tested before the double dereference below.
      ASSERT_TRUE(result->has_value()) << c.name << ": expected an update";
      const UpdateRelease& r = **result;
      EXPECT_EQ(r.version, c.release->version) << c.name;
      EXPECT_EQ(r.download_url.href(), c.release->url) << c.name;
      EXPECT_EQ(r.signature, c.release->signature) << c.name;
      // The release remembers the version that was running as well as the new one.
      EXPECT_EQ(r.current_version, c.running) << c.name;
      // The install settings travel from the context into the release, so that the installing
      // step, which is given the release, has the key, the name and the start arguments at hand.
      EXPECT_EQ(r.install.pubkey, "pubkey-setting") << c.name;
      EXPECT_EQ(r.install.process_args, (std::vector<std::string>{"obrin", "--autostart"})) << c.name;
      EXPECT_EQ(r.install.product_name, "OBRIN") << c.name;
    } else {
      ASSERT_TRUE(result) << c.name << ": " << result.error();
      // "No update" is a success with an empty optional, so callers must not treat it as a failed
      // check.
      EXPECT_FALSE(result->has_value()) << c.name << ": expected no update";
    }
  }
}

// The body mixes optional fields, an unknown field with an array value that must be ignored, and
// notes outside ASCII that must arrive byte for byte.
TEST(FetchUpdateRelease, ReadsNotesAndDate) {
  ManifestServer server;
  server.body = R"({"version":"0.2.0","notes":"Исправления","pub_date":"2024-05-01T12:00:00+03:00","unknown":[1],
                    "url":"https://dl.example/a.exe","signature":"s"})";
  const auto result = fetch_update_release(server.manifest_url(), "0.1.3", context_for(NSIS_BUILD));
  // The first operand tests for an error, the second for a missing release; the message repeats
  // the distinction so that error() is not read from a successful result.
  ASSERT_TRUE(result && *result) << (result ? "no update" : result.error());
  EXPECT_EQ((*result)->notes, "Исправления");
  ASSERT_TRUE((*result)->date);
  // The offset of the date is kept in minutes: +03:00 is 3 * 60 = 180.
  EXPECT_EQ((*result)->date->offset_minutes, 180);
  EXPECT_EQ(server.accept, "application/json");
  EXPECT_EQ(server.user_agent, updater_user_agent());
  EXPECT_TRUE(updater_user_agent().starts_with("OBRIN-updater/")) << updater_user_agent();
}

// Only a part of each message is compared, because the rest may be the parser's own wording or
// repeat the input. The bodies fail at different stages: as JSON, as an object, as a version with
// two parts instead of three, as a date and as an address.
TEST(FetchUpdateRelease, ReportsReaderAndParserMessages) {
  ManifestServer server;
  const std::pair<std::string, std::string> cases[] = {
      {"<html>not json</html>", "parse error"},
      {R"(["version"])", "expected a JSON object"},
      {R"({"version":"0.2","url":"https://dl.example/a","signature":"s"})",
       "unexpected number of version parts in \"0.2\", expected major.minor.patch"},
      {R"({"version":"0.2.0","pub_date":"yesterday","url":"https://dl.example/a","signature":"s"})",
       "invalid value for `pub_date`: "},
      {R"({"version":"0.2.0","url":"not a url","signature":"s"})", "relative URL without a base"},
  };
  for (const auto& [body, part] : cases) {
    server.body = body;
    const auto result = fetch_update_release(server.manifest_url(), "0.1.3", context_for(NSIS_BUILD));
    ASSERT_FALSE(result) << body;
    EXPECT_NE(result.error().find(part), std::string::npos) << body << " -> " << result.error();
  }
}

TEST(FetchUpdateRelease, RefusesAnAddressThatIsNotHttps) {
  ManifestServer server;
  const auto plain = parsed("http://127.0.0.1:1/latest.json");
  const auto result = fetch_update_release(plain, "0.1.3", context_for(NSIS_BUILD));
  ASSERT_FALSE(result);
  // The exact text matters: an attempt to connect to port 1 would end in a transport error, so
  // this message shows that the scheme was checked before connecting.
  EXPECT_EQ(result.error(), "The configured updater endpoint must use a secure protocol like `https`.");
  EXPECT_EQ(server.requests, 0);
}

// Placeholders are filled in the path and in the query, as often as they occur, and also when
// their braces are percent-encoded. An address without placeholders comes back unchanged.
TEST(FetchUpdateRelease, FillsThePlaceholdersOfTheAddress) {
  const std::tuple<std::string, Target, std::string> cases[] = {
      {"https://u.example/{{target}}/{{arch}}/{{current_version}}?k={{bundle_type}}&again={{target}}", NSIS_BUILD,
       "https://u.example/windows/x86_64/0.1.3?k=nsis&again=windows"},
      {"https://u.example/%7B%7Btarget%7D%7D-%7B%7Bbundle_type%7D%7D", UNKNOWN_KIND_BUILD,
       "https://u.example/windows-unknown"},
      {"https://u.example/latest.json", NSIS_BUILD, "https://u.example/latest.json"},
  };
  for (const auto& [address, target, expected] : cases) {
    const auto filled = manifest_request_url(parsed(address), "0.1.3", target);
    ASSERT_TRUE(filled) << address << ": " << filled.error();
    EXPECT_EQ(filled->href(), expected);
  }

  // And the request really goes to the filled-in address.
  ManifestServer server;
  // The request itself is of interest here, not the manifest, so an empty "no update" answer is
  // enough for the fetch to succeed.
  server.status = 204;
  const auto result =
      fetch_update_release(parsed(server.server.base_url() + "/latest.json?t={{target}}-{{arch}}-{{bundle_type}}"),
                           "0.1.3", context_for(NSIS_BUILD));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(server.target_query, "windows-x86_64-nsis");
}

TEST(FetchUpdateRelease, TransportFailuresAndStallsEndTheCheck) {
  ManifestServer server;
  // An untrusted certificate: the check fails, it never goes on without verification.
  UpdateContext untrusting = context_for(NSIS_BUILD);
  // Apart from the cleared bundle the context is the one that succeeds in the other tests, so the
  // missing trust in the certificate is the only reason left for the failure.
  untrusting.http.ca_bundle.clear();
  EXPECT_FALSE(fetch_update_release(server.manifest_url(), "0.1.3", untrusting));

  test::HttpsServer stalling;
  // The handler holds the answer back until the server is being stopped. The client therefore sees
  // an open connection with no bytes on it, and the handler can still return when the test ends.
  stalling.routes().Get("/latest.json", [&](const httplib::Request&, httplib::Response& res) {
    stalling.wait_until_stopping();
    res.status = 204;
  });
  stalling.start();
  UpdateContext impatient = context_for(NSIS_BUILD);
  // A short limit keeps the test quick; the error text below repeats it, so the two must be
  // changed together.
  impatient.http.idle_limit = 300ms;
  const auto result = fetch_update_release(parsed(stalling.base_url() + "/latest.json"), "0.1.3", impatient);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("sent nothing for 300 ms"), std::string::npos) << result.error();
}

// Serves one good download, two error statuses and one body that stalls after its start. As in
// ManifestServer, the handlers work on this object's fields.
struct DownloadServer {
  test::HttpsServer server;
  std::string installer;
  std::string accept, user_agent;
  DownloadServer() {
    // Since 13 and 256 have no common factor, each run of 256 bytes contains all byte values, zero
    // included: 0, 13, 26 and so on, wrapping to 4 at i = 20. Code that treats the data as text
    // would damage it. The largest product, 299999 * 13, still fits an int.
    for (int i = 0; i < 300000; ++i) installer += static_cast<char>(i * 13 % 256);
    server.routes().Get("/setup.exe", [this](const httplib::Request& req, httplib::Response& res) {
      accept = req.get_header_value("Accept");
      user_agent = req.get_header_value("User-Agent");
      res.set_content(installer, "application/octet-stream");
    });
    server.routes().Get("/gone.exe", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server.routes().Get("/broken.exe", [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
    server.routes().Get("/slow.exe", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this](std::size_t offset, httplib::DataSink& sink) {
        // The provider is called again with the number of bytes already sent. The first call, at
        // offset 0, writes two bytes; the second, at offset 2, blocks until the server stops and
        // then returns false to abandon the response. So the silence begins inside the body, after
        // the headers have arrived.
        if (offset > 0) {
          server.wait_until_stopping();
          return false;
        }
        sink.write("MZ", 2);
        return true;
      });
    });
    server.start();
  }
  // Signature and install settings keep their defaults, because downloading and verifying are
  // separate steps and the download needs just the address.
  UpdateRelease release_of(const std::string& path) const {
    UpdateRelease r;
    r.version = "0.2.0";
    r.download_url = parsed(server.base_url() + path);
    return r;
  }
};

TEST(DownloadInstaller, HoldsTheWholeFile) {
  DownloadServer server;
  http::Options options{.ca_bundle = test::test_certificate().cert.string()};
  const auto bytes = download_installer(server.release_of("/setup.exe"), options);
  ASSERT_TRUE(bytes) << bytes.error();
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing 300000 binary bytes twice. The
  // string is built with an explicit size because the data contains zero bytes.
  EXPECT_TRUE(std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()) == server.installer);
  EXPECT_EQ(server.accept, "application/octet-stream");
  EXPECT_EQ(server.user_agent, updater_user_agent());
}

TEST(DownloadInstaller, FailsWithTheStatusAndItsReason) {
  DownloadServer server;
  http::Options options{.ca_bundle = test::test_certificate().cert.string()};
  // The limit applies to all three requests, but only /slow.exe reaches it; the other two are
  // answered at once.
  options.idle_limit = 300ms;
  const std::pair<std::string, std::string> cases[] = {
      {"/gone.exe", "Download request failed with status: 404 Not Found"},
      {"/broken.exe", "Download request failed with status: 503 Service Unavailable"},
      {"/slow.exe",
       "The server sent nothing for 300 ms; the request to " + server.server.base_url() + "/slow.exe was given up"},
  };
  for (const auto& [path, error] : cases) {
    // Errors are compared in full, including the address, which is put together at run time from
    // the server's base URL.
    const auto bytes = download_installer(server.release_of(path), options);
    ASSERT_FALSE(bytes) << path;
    EXPECT_EQ(bytes.error(), error);
  }
}

// The whole road: manifest, download, signature check with a key made by minisign now.
TEST(UpdateRoad, ManifestDownloadAndSignature) {
  // Installer and manifest come from two separate servers, so the download address is taken from
  // the manifest and not derived from where the manifest was found.
  DownloadServer files;
  const auto key = test::make_minisign_key("road");
  const auto file = test::fresh_folder("road") / "setup.exe";
  // Minisign signs a file, so the served bytes are written out first; the signature then covers
  // exactly what /setup.exe returns.
  test::write_file(file, files.installer);
  // Base64 turns the signature text into one string that can stand between JSON quotes without
  // escaping. The signed comment names version 0.2.0.
  const std::string signature = test::base64(test::minisign_sign(key, file, "timestamp:1\tversion:0.2.0"));

  ManifestServer manifest;
  // The manifest says "v0.2.0" and offers only the plain platform key, so the road also covers the
  // dropped v and the fallback from the nsis key.
  manifest.body = R"({"version":"v0.2.0","platforms":{"windows-x86_64":{"url":")" + files.server.base_url() +
                  R"(/setup.exe","signature":")" + signature + R"("}}})";
  const auto context = context_for(NSIS_BUILD);
  const auto release = fetch_update_release(manifest.manifest_url(), "0.1.3", context);
  ASSERT_TRUE(release && *release) << (release ? "no update" : release.error());
  const auto bytes = download_installer(**release, context.http);
  ASSERT_TRUE(bytes) << bytes.error();
  // The version handed over is the cleaned 0.2.0, the same text as in the signed comment; the
  // manifest's "v0.2.0" would differ from it. The key comes from the generated pair, as the
  // context holds only a marker string.
  const auto verified =
      verify_installer_signature(*bytes, (*release)->signature, key.pubkey_setting(), (*release)->version);
  EXPECT_TRUE(verified) << verified.error();
}

}  // namespace
}  // namespace obrin::update
