/*
 * Checks an installer against a minisign public key and signature, and against the version
 * announced for it. Both texts are decoded into fixed-size structures, the key ids are compared,
 * and two Ed25519 signatures are verified: one over the trusted comment, one over the installer.
 * The version in the trusted comment is read last, because the comment means nothing until its
 * signature has held. libsodium is initialised before any of this.
 */
#include "update/signature.h"

#include <sodium.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "update/semver.h"

namespace obrin::update {
namespace {

constexpr const char* INVALID_ENCODING = "Invalid encoding in minisign data";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";
constexpr std::size_t KEY_ID_BYTES = 8;

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // Four characters carry three bytes; the extra three cover a last incomplete group. Ten
  // characters give room for 2 * 3 + 3 = 9 bytes.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Because an end pointer is passed, libsodium stops at the first character it can't read and may
  // still report success. Comparing that pointer with the end of the text refuses trailing junk;
  // spaces and line breaks are skipped.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

// Lines of a minisign file, without their line breaks ("\n" or "\r\n").
std::vector<std::string_view> split_lines(std::string_view text) {
  // The lines are views into text, so the decoded buffer must outlive them. A final line break
  // adds no empty line, but an empty line in the middle is kept, since the callers pick lines by
  // index.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == text.npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

struct PublicKey {
  std::array<std::uint8_t, KEY_ID_BYTES> key_id;
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key;
};

// `signature` covers the installer, or its digest; `global_signature` covers `signature` followed
// by the trusted comment.
struct Signature {
  bool prehashed = false;  // "ED": signed over the BLAKE2b-512 digest of the file
  std::array<std::uint8_t, KEY_ID_BYTES> key_id;
  std::array<std::uint8_t, crypto_sign_BYTES> signature;
  std::string trusted_comment;
  std::array<std::uint8_t, crypto_sign_BYTES> global_signature;
};

// There are two layers of base64: the setting encodes the whole key file, and the file's second
// line encodes the key itself. That line holds the two letters "Ed", 8 bytes of key id and 32 of
// key, 42 in all.
Result<PublicKey> decode_public_key(std::string_view setting) {
  const auto file = base64_decode(setting);
  if (!file) return fail(INVALID_ENCODING);
  const auto lines = split_lines(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
  if (lines.size() < 2) return fail(INVALID_ENCODING);
  const auto raw = base64_decode(lines[1]);
  // The size is tested before the letters are indexed, and it also guarantees that the copies
  // below stay inside the buffer.
  if (!raw || raw->size() != 2 + KEY_ID_BYTES + crypto_sign_PUBLICKEYBYTES || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return fail(INVALID_ENCODING);
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, KEY_ID_BYTES);
  std::memcpy(key.key.data(), raw->data() + 2 + KEY_ID_BYTES, key.key.size());
  return key;
}

// Base64 in two layers again. Of the file's lines, the second holds algorithm, key id and
// signature (2 + 8 + 64 = 74 bytes), the third the trusted comment and the fourth the global
// signature. The first line and anything after the fourth are not examined.
Result<Signature> decode_signature(std::string_view text) {
  const auto file = base64_decode(text);
  if (!file)
    return fail(
        "The update signature could not be decoded: it should be a valid base64 string, the content of the "
        "\".sig\" file produced when the installer was signed");
  const auto lines = split_lines(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
  if (lines.size() < 4) return fail(INVALID_ENCODING);

  const auto raw = base64_decode(lines[1]);
  if (!raw || raw->size() != 2 + KEY_ID_BYTES + crypto_sign_BYTES) return fail(INVALID_ENCODING);
  if (!lines[2].starts_with(TRUSTED_PREFIX)) return fail(INVALID_ENCODING);
  const auto global = base64_decode(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) return fail(INVALID_ENCODING);

  Signature sig;
  if ((*raw)[0] == 'E' && (*raw)[1] == 'd') {
    sig.prehashed = false;
  } else if ((*raw)[0] == 'E' && (*raw)[1] == 'D') {
    sig.prehashed = true;
  } else {
    return fail("This signature algorithm is not supported by this implementation");
  }
  std::memcpy(sig.key_id.data(), raw->data() + 2, KEY_ID_BYTES);
  std::memcpy(sig.signature.data(), raw->data() + 2 + KEY_ID_BYTES, crypto_sign_BYTES);
  // Copied into a string of its own, because the line is a view into the decoded file, which is
  // gone when this function returns. The prefix is dropped, as it is not part of the signed
  // message.
  sig.trusted_comment = std::string(lines[2].substr(TRUSTED_PREFIX.size()));
  std::memcpy(sig.global_signature.data(), global->data(), crypto_sign_BYTES);
  return sig;
}

bool verify_ed25519(const Signature& sig, const PublicKey& key, std::span<const std::uint8_t> installer) {
  // The global signature binds the trusted comment to this signature.
  std::vector<std::uint8_t> global_message(sig.signature.begin(), sig.signature.end());
  // The message is the 64 signature bytes directly followed by the comment, so a comment of 20
  // bytes makes 84. Any separator or prefix would make verification fail.
  global_message.insert(global_message.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global_message.data(), global_message.size(),
                                  key.key.data()) != 0)
    return false;

  // The "Ed" form signs the installer's bytes themselves, with no digest in between.
  if (!sig.prehashed)
    return crypto_sign_verify_detached(sig.signature.data(), installer.data(), installer.size(), key.key.data()) == 0;

  // Hashed in slices: the installer is read in place, never copied.
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest;
  crypto_generichash_state state;
  // No key is used, and the digest length given here must match the one given to the final call.
  crypto_generichash_init(&state, nullptr, 0, digest.size());
  // Slices of 1 MiB: an installer of 2.5 MiB is fed as 1, 1 and 0.5. The slice size does not
  // affect the digest, and an empty installer simply gives the digest of no data.
  constexpr std::size_t SLICE = 1 << 20;
  for (std::size_t at = 0; at < installer.size(); at += SLICE)
    crypto_generichash_update(&state, installer.data() + at, std::min(SLICE, installer.size() - at));
  crypto_generichash_final(&state, digest.data(), digest.size());
  return crypto_sign_verify_detached(sig.signature.data(), digest.data(), digest.size(), key.key.data()) == 0;
}

// The first tab-separated field of the trusted comment that begins "version:", if any.
std::optional<std::string_view> signed_version(std::string_view comment) {
  // For "file:a\tversion:1.2.3" the first field does not match and is cut off with its tab, and
  // the second gives "1.2.3". The result is a view into the comment.
  constexpr std::string_view FIELD = "version:";
  while (true) {
    const std::size_t tab = comment.find('\t');
    const std::string_view field = comment.substr(0, tab);
    if (field.starts_with(FIELD)) return field.substr(FIELD.size());
    if (tab == comment.npos) return std::nullopt;
    comment.remove_prefix(tab + 1);
  }
}

// Parsed versions are compared, so "v1.2.3" matches "1.2.3", while differing build metadata counts
// as a different version. If either text does not parse, the two must be identical.
bool same_version(std::string_view signed_text, std::string_view announced) {
  const auto a = parse_version_lenient(signed_text);
  const auto b = parse_version_lenient(announced);
  if (a && b) return compare(*a, *b) == 0;
  return signed_text == announced;
}

}  // namespace

Result<void> verify_installer_signature(std::span<const std::uint8_t> installer, std::string_view signature,
                                        std::string_view pubkey, std::string_view version) {
  // A repeated call returns 1, which is no failure, so this can run for every verification.
  if (sodium_init() < 0) return fail("The cryptography library could not be initialised");
  const auto key = decode_public_key(pubkey);
  if (!key) return fail(key.error());
  const auto sig = decode_signature(signature);
  if (!sig) return fail(sig.error());

  // The key id only tells which key was meant, which allows a clearer message than a failed
  // verification; the proof is the check that follows.
  if (sodium_memcmp(sig->key_id.data(), key->key_id.data(), KEY_ID_BYTES) != 0)
    return fail("The signature was created with a different key than the one provided");
  if (!verify_ed25519(*sig, *key, installer)) return fail("The signature verification failed");

  // The comparison applies when the comment has a version field. The field is a view into sig,
  // which lives until the function returns.
  if (const auto signed_text = signed_version(sig->trusted_comment);
      signed_text && !same_version(*signed_text, version))
    return fail("The update was signed for version " + std::string(*signed_text) +
                " but the update endpoint announced version " + std::string(version) +
                ". The endpoint response may have been tampered with to force installing a different release.");
  return {};
}

}  // namespace obrin::update
