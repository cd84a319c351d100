/*
 * Turns the bytes of an update manifest into a Manifest, or into the text of the first problem
 * met. read_manifest parses the JSON, fetches the string members it needs through optional_string
 * into locals, and only then converts them to a version, a date and an address. A success carries
 * one of two forms: the map built by read_platforms, or the top-level address and signature, both
 * set.
 */
#include "update/manifest.h"

#include <nlohmann/json.hpp>

namespace obrin::update {
namespace {

using nlohmann::json;

// A member that must be a string when present; null counts as absent.
Result<std::optional<std::string>> optional_string(const json& object, const char* name) {
  // The result has two layers: it fails for a wrong type and succeeds with an empty optional for
  // an absent member. Callers therefore test it twice, first `!x` for the error and then `!*x` for
  // absence.
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string())
    return fail(std::string("invalid type for `") + name + "`: expected a string, found " + it->type_name());
  return std::optional<std::string>(it->get<std::string>());
}

Result<url::Url> absolute_url(const std::string& text) {
  auto parsed = url::parse_url(text);
  if (!parsed) return fail(parsed.error());
  return std::move(*parsed);
}

// One bad entry fails the whole manifest, even when it belongs to a platform other than the
// running one. An empty object passes and gives an empty map.
Result<std::map<std::string, PlatformEntry>> read_platforms(const json& platforms) {
  if (!platforms.is_object())
    return fail(std::string("invalid type for `platforms`: expected an object, found ") + platforms.type_name());
  std::map<std::string, PlatformEntry> out;
  for (const auto& [key, value] : platforms.items()) {
    if (!value.is_object())
      return fail("invalid type for `platforms." + key + "`: expected an object, found " + value.type_name());
    auto url_text = optional_string(value, "url");
    if (!url_text) return fail(url_text.error());
    if (!*url_text) return fail("missing field `url` in `platforms." + key + "`");
    auto signature = optional_string(value, "signature");
    if (!signature) return fail(signature.error());
    if (!*signature) return fail("missing field `signature` in `platforms." + key + "`");
    auto url = absolute_url(**url_text);
    if (!url) return fail(url.error());
    // The keys of a parsed JSON object are distinct, so emplace does not meet a key it already
    // holds.
    out.emplace(key, PlatformEntry{std::move(*url), std::move(**signature)});
  }
  return out;
}

}  // namespace

Result<Manifest> read_manifest(std::span<const std::uint8_t> body) {
  json doc;
  try {
    // Malformed text, an empty body included, makes the parser throw; the catch turns that into an
    // ordinary error result.
    doc = json::parse(body.begin(), body.end());
  } catch (const json::exception& e) {
    return fail(e.what());
  }
  // The parser accepts any JSON value at the top, such as `[]` or `3`, so the kind is checked
  // before members are looked up.
  if (!doc.is_object()) return fail(std::string("invalid type: expected a JSON object, found ") + doc.type_name());

  // "name" is an older spelling of "version".
  auto version_text = optional_string(doc, "version");
  if (!version_text) return fail(version_text.error());
  // Only an absent or null "version" leads here. An empty string counts as present and goes on to
  // the version parser.
  if (!*version_text) {
    version_text = optional_string(doc, "name");
    if (!version_text) return fail(version_text.error());
  }
  if (!*version_text) return fail("missing field `version`");
  auto notes = optional_string(doc, "notes");
  if (!notes) return fail(notes.error());
  auto pub_date_text = optional_string(doc, "pub_date");
  if (!pub_date_text) return fail(pub_date_text.error());

  Manifest m;
  m.notes = std::move(*notes);
  const auto platforms = doc.find("platforms");
  // A null "platforms" selects the top-level form, while `{}` selects the map form, and then no
  // top-level address is asked for.
  const bool has_platforms = platforms != doc.end() && !platforms->is_null();
  std::optional<std::string> url_text;
  std::optional<std::string> signature;
  if (has_platforms) {
    auto entries = read_platforms(*platforms);
    if (!entries) return fail(entries.error());
    m.platforms = std::move(*entries);
  } else {
    auto u = optional_string(doc, "url");
    if (!u) return fail(u.error());
    auto s = optional_string(doc, "signature");
    if (!s) return fail(s.error());
    url_text = std::move(*u);
    signature = std::move(*s);
  }

  // Parsed only now, so that with version "x" and a numeric top-level "url" the wrong type is what
  // gets reported.
  auto version = parse_version_lenient(**version_text);
  if (!version) return fail(version.error());
  m.version = std::move(*version);

  if (*pub_date_text) {
    auto date = parse_rfc3339(**pub_date_text);
    if (!date) return fail("invalid value for `pub_date`: " + date.error());
    m.pub_date = *date;
  }

  if (!has_platforms) {
    if (!url_text) return fail("the `url` field was not set on the updater response");
    if (!signature) return fail("the `signature` field was not set on the updater response");
    auto url = absolute_url(*url_text);
    if (!url) return fail(url.error());
    m.url = std::move(*url);
    m.signature = std::move(signature);
  }
  return m;
}

}  // namespace obrin::update
