/*
 * Asks the update server for a manifest, decides whether it offers this target a newer version,
 * and downloads the installer. fetch_update_release() gathers the address, signature and install
 * settings in an UpdateRelease, which download_installer() then takes. Errors are failed results,
 * while "no update" is a success holding an empty optional, so callers must tell the two apart.
 * The signature is only carried along here; prepare_installer() verifies it against the downloaded
 * bytes.
 */
#include "update/fetch.h"

#include "app_info.h"
#include "update/manifest.h"
#include "update/semver.h"

namespace obrin::update {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a value that contains the placeholder itself
  // cannot cause an endless loop.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

bool is_success(int status) { return status >= 200 && status <= 299; }

// Can only tighten the caller's limit: with 1048576 here, 1000 stays, while 2000000 or an unset
// limit becomes 1048576.
http::Options with_limit(http::Options options, std::size_t limit) {
  if (!options.max_body_bytes || options.max_body_bytes > limit) options.max_body_bytes = limit;
  return options;
}

// The platform keys in the order they are tried: "os-arch-kind" (when the kind is known),
// then "os-arch".
std::vector<std::string> platform_keys(const Target& target) {
  std::vector<std::string> keys;
  const std::string base = target.os + "-" + target.arch;
  if (target.kind) keys.push_back(base + "-" + std::string(installer_kind_word(*target.kind)));
  keys.push_back(base);
  return keys;
}

std::string missing_platforms_text(const std::vector<std::string>& keys) {
  std::string list;
  for (const std::string& key : keys) list += (list.empty() ? "" : ", ") + ("\"" + key + "\"");
  return "None of the fallback platforms `[" + list + "]` were found in the response `platforms` object";
}

}  // namespace

std::string updater_user_agent() { return std::string(app_info::product_name) + "-updater/" + app_info::version; }

Result<url::Url> manifest_request_url(const url::Url& manifest_url, std::string_view current_version,
                                      const Target& target) {
  const std::string kind = target.kind ? std::string(installer_kind_word(*target.kind)) : "unknown";
  const std::pair<std::string_view, std::string_view> values[] = {
      {"current_version", current_version}, {"target", target.os}, {"arch", target.arch}, {"bundle_type", kind}};
  std::string text = manifest_url.href();
  // Percent-encoded forms first (a parsed address writes the braces that way), then plain.
  for (const auto& [name, value] : values) replace_all(text, "%7B%7B" + std::string(name) + "%7D%7D", value);
  for (const auto& [name, value] : values) replace_all(text, "{{" + std::string(name) + "}}", value);
  return url::parse_url(text);
}

Result<std::optional<UpdateRelease>> fetch_update_release(const url::Url& manifest_url,
                                                          std::string_view current_version,
                                                          const UpdateContext& context) {
  // Checked before any request is made, so a plain address never reaches the network from here.
  if (manifest_url.scheme != "https")
    return fail("The configured updater endpoint must use a secure protocol like `https`.");
  auto address = manifest_request_url(manifest_url, current_version, context.target);
  if (!address) return fail(address.error());

  auto response = http::get({address->href(), {{"Accept", "application/json"}, {"User-Agent", updater_user_agent()}}},
                            with_limit(context.http, MANIFEST_LIMIT_BYTES));
  if (!response) return fail(response.error());
  // Must come before the success test: 204 lies within 200 to 299 but has no body to parse as a
  // manifest.
  if (response->status == 204) return std::optional<UpdateRelease>();
  if (!is_success(response->status)) return fail("Could not fetch a valid release JSON from the remote");

  auto manifest = read_manifest(response->body);
  if (!manifest) return fail(manifest.error());
  // A running version that does not parse is an error, not "no update", because nothing can be
  // compared with it.
  const auto running = parse_version(current_version);
  if (!running) return fail(running.error());
  // Only a newer version is an update: no downgrades, and no platform lookup otherwise.
  if (compare(manifest->version, *running) <= 0) return std::optional<UpdateRelease>();

  UpdateRelease release;
  if (manifest->platforms) {
    const auto keys = platform_keys(context.target);
    // Points into the manifest's map, so the manifest must stay alive and its platforms unchanged
    // until the entry is copied. The first key found wins, so an entry for the installer kind goes
    // before the general one.
    const PlatformEntry* chosen = nullptr;
    for (const std::string& key : keys) {
      if (auto it = manifest->platforms->find(key); it != manifest->platforms->end()) {
        chosen = &it->second;
        break;
      }
    }
    if (!chosen) return fail(missing_platforms_text(keys));
    release.download_url = chosen->url;
    release.signature = chosen->signature;
  } else {
    // Both fields are dereferenced without a test: a manifest accepted without platforms has to
    // carry its own address and signature.
    release.download_url = std::move(*manifest->url);
    release.signature = std::move(*manifest->signature);
  }
  // The installer comes the same secure way as the manifest: its signature is checked, but a
  // plain download would still tell anyone on the way what is installed and let them stall it.
  if (release.download_url.scheme != "https")
    return fail("The update's download address must use a secure protocol like `https`.");
  release.version = to_string(manifest->version);
  release.notes = std::move(manifest->notes);
  release.date = manifest->pub_date;
  release.current_version = std::string(current_version);
  // The settings travel with the release, so the later install step needs no UpdateContext.
  release.install = context.install;
  return std::optional<UpdateRelease>(std::move(release));
}

Result<http::Bytes> download_installer(const UpdateRelease& release, const http::Options& options) {
  auto response = http::get(
      {release.download_url.href(), {{"Accept", "application/octet-stream"}, {"User-Agent", updater_user_agent()}}},
      with_limit(options, INSTALLER_LIMIT_BYTES));
  if (!response) return fail(response.error());
  if (!is_success(response->status))
    return fail("Download request failed with status: " + std::to_string(response->status) + " " + response->reason);
  // Moved, because a copy would briefly hold an installer of up to 512 MiB twice.
  return std::move(response->body);
}

}  // namespace obrin::update
