// Runs the URL parser over the shared URL conformance data: files of URL cases (input, base,
// expected parts or failure) and of host cases (input host, expected ASCII host or null).
// Usage: url_conformance [FILE...]; each case's kind is told by its members, so any file of
// either format may be given. Exit status 0 when every case passes or is a listed ICU difference.
#include <nlohmann/json.hpp>
#include <unicode/uidna.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "url/url.h"

namespace {

using obrin::url::parse_url;
using obrin::url::Url;
using Json = nlohmann::json;

// Host cases whose expected answer follows a newer Unicode IDNA table than the ICU installed
// here. Each is checked below: ICU itself must give a different answer from the data, and the
// parser must give exactly ICU's answer, so this list cannot hide a fault of the parser.
struct KnownIcuDifference {
  std::string input;   // the case's input, as in the data
  std::string domain;  // the domain that the host parser hands to ICU
  std::string reason;
};

const std::vector<KnownIcuDifference>& known_icu_differences() {
  static const std::vector<KnownIcuDifference> list = {
      {"look\u180Eout.net", "look\u180Eout.net", "U+180E is ignored by newer IDNA tables; ICU 72 disallows it"},
      {"look\u206Bout.net", "look\u206Bout.net", "U+206B is ignored by newer IDNA tables; ICU 72 disallows it"},
      {"\u04C0.com", "\u04C0.com", "U+04C0 maps to U+04CF in newer IDNA tables; ICU 72 disallows it"},
      {"\U0002F868.com", "\U0002F868.com", "U+2F868 maps to U+36FC in newer IDNA tables; ICU 72 disallows it"},
      {"\u2183.com", "\u2183.com", "U+2183 maps to U+2184 in newer IDNA tables; ICU 72 disallows it"},
      {"\u1E9E.com", "\u1E9E.com", "U+1E9E maps to U+00DF in newer IDNA tables; ICU 72 maps it to \"ss\""},
      {"\u1E9E.foo.com", "\u1E9E.foo.com", "U+1E9E maps to U+00DF in newer IDNA tables; ICU 72 maps it to \"ss\""},
  };
  return list;
}

// ICU's domain to ASCII with the URL settings, called directly: the ASCII domain, or none
// when ICU reports an error that rejects the domain.
std::optional<std::string> icu_domain_to_ascii(const std::string& domain) {
  UErrorCode status = U_ZERO_ERROR;
  UIDNA* idna = uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out(domain.size() * 4 + 256, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                                static_cast<int32_t>(out.size()), &info, &status);
  uidna_close(idna);
  const uint32_t tolerated = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                             UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if (U_FAILURE(status) || (info.errors & ~tolerated) != 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// What a URL host becomes from ICU's answer: the URL rules reject an empty result and one with
// a forbidden domain code point.
std::optional<std::string> host_from_icu(const std::string& domain) {
  auto ascii = icu_domain_to_ascii(domain);
  if (!ascii || ascii->empty()) return std::nullopt;
  for (unsigned char c : *ascii) {
    if (c <= 0x20 || c == 0x7F ||
        std::string_view("#/:<>?@[\\]^|%").find(static_cast<char>(c)) != std::string_view::npos) {
      return std::nullopt;
    }
  }
  return ascii;
}

std::string show(const std::optional<std::string>& host) { return host ? "\"" + *host + "\"" : "failure"; }

struct Tally {
  int ran = 0;
  int passed = 0;
  int listed = 0;
  int failed = 0;
  std::set<std::string> listed_inputs_seen;
};

void report_failure(Tally& tally, const std::string& what) {
  ++tally.failed;
  std::cout << "FAIL " << what << "\n";
}

// Parses a URL case; returns the parts the data names, or the parse error.
struct Parsed {
  std::optional<Url> url;
  std::string error;
};

Parsed parse_case(const Json& item) {
  Parsed parsed;
  std::optional<Url> base;
  if (item.contains("base") && item["base"].is_string()) {
    auto b = parse_url(item["base"].get<std::string>());
    if (!b) {
      parsed.error = "base does not parse: " + b.error();
      return parsed;
    }
    base = std::move(*b);
  }
  auto u = parse_url(item.at("input").get<std::string>(), base ? &*base : nullptr);
  if (u) {
    parsed.url = std::move(*u);
  } else {
    parsed.error = u.error();
  }
  return parsed;
}

std::map<std::string, std::string> parts_of(const Url& url) {
  const std::string hostname = url.host.value_or("");
  const std::string port = url.port ? std::to_string(*url.port) : "";
  return {
      {"href", url.href()},
      {"protocol", url.scheme + ":"},
      {"username", url.username},
      {"password", url.password},
      {"host", port.empty() ? hostname : hostname + ":" + port},
      {"hostname", hostname},
      {"port", port},
      {"pathname", url.pathname()},
      {"search", url.query && !url.query->empty() ? "?" + *url.query : ""},
      {"hash", url.fragment && !url.fragment->empty() ? "#" + *url.fragment : ""},
      {"origin", obrin::url::serialize_origin(obrin::url::origin_of(url))},
  };
}

const KnownIcuDifference* find_listed(const std::string& input) {
  for (const auto& entry : known_icu_differences()) {
    if (entry.input == input) return &entry;
  }
  return nullptr;
}

// A listed case: ICU must disagree with the data, and the parser must agree with ICU.
void check_listed(Tally& tally, const KnownIcuDifference& entry, const std::optional<std::string>& expected,
                  const std::optional<std::string>& parser_host) {
  tally.listed_inputs_seen.insert(entry.input);
  const auto icu_host = host_from_icu(entry.domain);
  if (icu_host == expected) {
    report_failure(
        tally, "listed as an ICU difference, but ICU gives the expected " + show(expected) + ": input " + entry.input);
  } else if (parser_host != icu_host) {
    report_failure(tally,
                   "input " + entry.input + ": parser gives " + show(parser_host) + ", ICU gives " + show(icu_host));
  } else {
    ++tally.listed;
    std::cout << "listed " << entry.input << ": " << entry.reason << " (ICU gives " << show(icu_host)
              << ", the data expects " << show(expected) << ")\n";
  }
}

void run_url_case(Tally& tally, const Json& item) {
  ++tally.ran;
  const std::string input = item.at("input").get<std::string>();
  const std::string base = item.contains("base") && item["base"].is_string() ? item["base"].get<std::string>() : "null";
  const bool expect_failure = item.value("failure", false);
  const Parsed parsed = parse_case(item);
  const std::string label = "input \"" + input + "\" base \"" + base + "\"";

  if (const auto* entry = find_listed(input)) {
    std::optional<std::string> expected;
    if (!expect_failure) expected = item.value("hostname", "");
    std::optional<std::string> got;
    if (parsed.url) got = parsed.url->host.value_or("");
    check_listed(tally, *entry, expected, got);
    return;
  }
  if (expect_failure) {
    if (parsed.url) {
      report_failure(tally, label + ": expected failure, got " + parsed.url->href());
    } else {
      ++tally.passed;
    }
    return;
  }
  if (!parsed.url) {
    report_failure(tally, label + ": failed to parse (" + parsed.error + ")");
    return;
  }
  bool ok = true;
  for (const auto& [name, value] : parts_of(*parsed.url)) {
    if (!item.contains(name)) continue;
    const std::string want = item.at(name).get<std::string>();
    if (value != want) {
      report_failure(tally, label + ": " + name + " is \"" + value + "\", expected \"" + want + "\"");
      ok = false;
      break;
    }
  }
  if (ok) ++tally.passed;
}

void run_host_case(Tally& tally, const Json& item) {
  ++tally.ran;
  const std::string input = item.at("input").get<std::string>();
  std::optional<std::string> expected;
  if (item.at("output").is_string()) expected = item["output"].get<std::string>();

  std::optional<std::string> got;
  std::string error;
  if (auto url = parse_url("https://" + input + "/x")) {
    got = url->host.value_or("");
  } else {
    error = url.error();
  }
  if (const auto* entry = find_listed(input)) {
    check_listed(tally, *entry, expected, got);
    return;
  }
  if (got == expected) {
    ++tally.passed;
  } else {
    report_failure(tally, "host \"" + input + "\": got " + show(got) + (error.empty() ? "" : " (" + error + ")") +
                              ", expected " + show(expected));
  }
}

bool run_file(Tally& tally, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cout << "cannot open " << path << "\n";
    return false;
  }
  Json data;
  try {
    data = Json::parse(in);
  } catch (const std::exception& e) {
    std::cout << "cannot read " << path << ": " << e.what() << "\n";
    return false;
  }
  if (!data.is_array()) {
    std::cout << path << " is not an array of cases\n";
    return false;
  }
  for (const auto& item : data) {
    if (!item.is_object()) continue;  // comments
    try {
      if (item.contains("output")) {
        run_host_case(tally, item);
      } else {
        run_url_case(tally, item);
      }
    } catch (const std::exception& e) {
      report_failure(tally, "malformed case " + item.dump() + ": " + e.what());
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files(argv + 1, argv + argc);
  if (files.empty()) files = {URL_CONFORMANCE_DIR "/urltestdata.json", URL_CONFORMANCE_DIR "/toascii.json"};
  Tally tally;
  bool read_all = true;
  for (const auto& file : files) read_all = run_file(tally, file) && read_all;
  for (const auto& entry : known_icu_differences()) {
    if (!tally.listed_inputs_seen.contains(entry.input))
      std::cout << "note: listed case not met: " << entry.input << "\n";
  }
  std::cout << "url conformance: " << tally.ran << " cases ran, " << tally.passed << " passed, " << tally.listed
            << " listed as ICU table differences, " << tally.failed << " failed\n";
  return read_all && tally.failed == 0 && tally.ran > 0 ? 0 : 1;
}
