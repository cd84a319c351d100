// The basic URL parser, one case per named state of the URL Standard's state machine, and the
// URL serializer. Input is processed as UTF-8 bytes: every character that steers the machine is
// ASCII, and every set used to percent-encode holds all non-ASCII bytes.
#include "url/url.h"

#include <algorithm>

#include "url/internal.h"

namespace obrin::url {

using namespace detail;

namespace detail {

bool is_special_scheme(std::string_view scheme) {
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" || scheme == "ws" ||
         scheme == "wss";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

}  // namespace detail

namespace {

// It lies outside 0 to 255, so no input byte can be mistaken for it, not even 0xFF.
constexpr int END = -1;  // the EOF code point

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// The letter must be a whole segment: "C:/x" and "C|" match, but "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// The sizes are compared first because std::equal reads as many characters from b as a has.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// The path state leaves '%' alone when it encodes, so an escaped dot arrives here still spelled
// "%2e" or "%2E" and has to be matched in that form.
bool is_single_dot_segment(std::string_view s) { return s == "." || equals_ignoring_case(s, "%2e"); }

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

bool is_c0_control_or_space(unsigned char c) { return c <= 0x20; }

void shorten_path(Url& url) {
  auto& path = url.path;
  if (url.scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
  if (!path.empty()) path.pop_back();
}

// Names what the next byte means. A state may hand the same byte to its successor by stepping
// pointer_ back before it returns, since run() always steps forward afterwards.
enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

// Holds the state for one parse: the handlers build url_ piece by piece and collect unfinished
// text in buffer_. It keeps only a pointer to the base, which must outlive run(). As run() moves
// the result out, an instance serves for one call.
class Parser {
 public:
  Parser(std::string input, const Url* base) : input_(std::move(input)), base_(base) {}

  Result<Url> run();

 private:
  // Any index outside the input reads as END, including -1, which pointer_ holds for a moment
  // after a step back from the first byte. Bytes are returned as unsigned values, so non-ASCII
  // ones are never negative.
  int at(std::ptrdiff_t i) const {
    return i >= 0 && static_cast<std::size_t>(i) < input_.size() ? static_cast<unsigned char>(input_[i]) : END;
  }
  // The text after the current byte, used for lookahead; from_pointer() includes the current byte.
  std::string_view remaining() const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next <= input_.size() ? std::string_view(input_).substr(next) : std::string_view();
  }
  std::string_view from_pointer() const {
    const auto here = static_cast<std::size_t>(pointer_);
    return here <= input_.size() ? std::string_view(input_).substr(here) : std::string_view();
  }
  // Depends on url_.scheme, so a handler must set the scheme before it asks this or
  // special_backslash().
  bool special() const { return is_special_scheme(url_.scheme); }
  // "c is U+005C (\) and url is special", which many states treat like "/".
  bool special_backslash(int c) const { return c == '\\' && special(); }

  // Each returns an error text to stop the parse, or nothing to go on.
  std::optional<std::string> scheme_start_state(int c);
  std::optional<std::string> scheme_state(int c);
  std::optional<std::string> no_scheme_state(int c);
  std::optional<std::string> special_relative_or_authority_state(int c);
  std::optional<std::string> path_or_authority_state(int c);
  std::optional<std::string> relative_state(int c);
  std::optional<std::string> relative_slash_state(int c);
  std::optional<std::string> special_authority_slashes_state(int c);
  std::optional<std::string> special_authority_ignore_slashes_state(int c);
  std::optional<std::string> authority_state(int c);
  std::optional<std::string> host_state(int c);
  std::optional<std::string> port_state(int c);
  std::optional<std::string> file_state(int c);
  std::optional<std::string> file_slash_state(int c);
  std::optional<std::string> file_host_state(int c);
  std::optional<std::string> path_start_state(int c);
  std::optional<std::string> path_state(int c);
  std::optional<std::string> opaque_path_state(int c);
  std::optional<std::string> query_state(int c);
  std::optional<std::string> fragment_state(int c);

  std::string input_;
  const Url* base_;
  Url url_;
  State state_ = State::scheme_start;
  // Text of the part being read. A state that finishes a part clears it, because the next one
  // expects to start empty; the exception is a drive letter passed from the file host state to the
  // path state.
  std::string buffer_;
  bool at_sign_seen_ = false;
  // Set between '[' and ']' so that the colons in "[::1]:80" are not taken for the start of the
  // port.
  bool inside_brackets_ = false;
  // Set at the first ':' in the credentials; later bytes go to the password, even across a further
  // '@'.
  bool password_token_seen_ = false;
  std::ptrdiff_t pointer_ = 0;
};

Result<Url> Parser::run() {
  while (true) {
    const int c = at(pointer_);
    std::optional<std::string> error;
    switch (state_) {
      case State::scheme_start:
        error = scheme_start_state(c);
        break;
      case State::scheme:
        error = scheme_state(c);
        break;
      case State::no_scheme:
        error = no_scheme_state(c);
        break;
      case State::special_relative_or_authority:
        error = special_relative_or_authority_state(c);
        break;
      case State::path_or_authority:
        error = path_or_authority_state(c);
        break;
      case State::relative:
        error = relative_state(c);
        break;
      case State::relative_slash:
        error = relative_slash_state(c);
        break;
      case State::special_authority_slashes:
        error = special_authority_slashes_state(c);
        break;
      case State::special_authority_ignore_slashes:
        error = special_authority_ignore_slashes_state(c);
        break;
      case State::authority:
        error = authority_state(c);
        break;
      case State::host:
        error = host_state(c);
        break;
      case State::port:
        error = port_state(c);
        break;
      case State::file:
        error = file_state(c);
        break;
      case State::file_slash:
        error = file_slash_state(c);
        break;
      case State::file_host:
        error = file_host_state(c);
        break;
      case State::path_start:
        error = path_start_state(c);
        break;
      case State::path:
        error = path_state(c);
        break;
      case State::opaque_path:
        error = opaque_path_state(c);
        break;
      case State::query:
        error = query_state(c);
        break;
      case State::fragment:
        error = fragment_state(c);
        break;
    }
    if (error) return fail(std::move(*error));
    // The position is tested after the handler, which may have moved it. The second condition
    // tells the real end from -1, where a restart or a step back from the first byte has to go on
    // to index 0.
    if (at(pointer_) == END && pointer_ >= 0) break;
    ++pointer_;
  }
  return std::move(url_);
}

// The first byte must be a letter; anything else, an empty input included, is read again as a
// relative reference.
std::optional<std::string> Parser::scheme_start_state(int c) {
  if (c != END && is_ascii_alpha(c)) {
    buffer_.push_back(static_cast<char>(ascii_lower(c)));
    state_ = State::scheme;
  } else {
    state_ = State::no_scheme;
    --pointer_;
  }
  return std::nullopt;
}

std::optional<std::string> Parser::scheme_state(int c) {
  if (c != END && (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.')) {
    buffer_.push_back(static_cast<char>(ascii_lower(c)));
  } else if (c == ':') {
    url_.scheme = std::move(buffer_);
    buffer_.clear();
    if (url_.scheme == "file") {
      state_ = State::file;
    } else if (special() && base_ != nullptr && base_->scheme == url_.scheme) {
      state_ = State::special_relative_or_authority;
    } else if (special()) {
      // The base is of no use from here on: its scheme differs or there is none, so what follows
      // is read as an authority even without slashes.
      state_ = State::special_authority_slashes;
    } else if (remaining().starts_with('/')) {
      state_ = State::path_or_authority;
      ++pointer_;
    } else {
      url_.has_opaque_path = true;
      // The opaque path state appends to path[0], so the one segment has to exist before it runs,
      // even when nothing follows the colon.
      url_.path.assign(1, std::string());
      state_ = State::opaque_path;
    }
  } else {
    // Not a scheme after all: start over from the first character.
    buffer_.clear();
    state_ = State::no_scheme;
    // The step at the end of the loop brings this to 0. A text such as "foo/bar" comes this way,
    // its '/' showing that "foo" was no scheme.
    pointer_ = -1;
  }
  return std::nullopt;
}

// Decides what the base allows. An opaque path has no segments to resolve against, so only a
// fragment may be put on such a base; path and query are then copied whole.
std::optional<std::string> Parser::no_scheme_state(int c) {
  if (base_ == nullptr) return "relative URL without a base";
  if (base_->has_opaque_path && c != '#') return "relative URL against a base with an opaque path";
  if (base_->has_opaque_path && c == '#') {
    url_.scheme = base_->scheme;
    url_.has_opaque_path = true;
    url_.path = base_->path;
    url_.query = base_->query;
    url_.fragment = "";
    state_ = State::fragment;
  } else if (base_->scheme != "file") {
    state_ = State::relative;
    --pointer_;
  } else {
    state_ = State::file;
    --pointer_;
  }
  return std::nullopt;
}

std::optional<std::string> Parser::special_relative_or_authority_state(int c) {
  if (c == '/' && remaining().starts_with('/')) {
    state_ = State::special_authority_ignore_slashes;
    ++pointer_;
  } else {
    state_ = State::relative;
    --pointer_;
  }
  return std::nullopt;
}

std::optional<std::string> Parser::path_or_authority_state(int c) {
  if (c == '/') {
    state_ = State::authority;
  } else {
    state_ = State::path;
    --pointer_;
  }
  return std::nullopt;
}

// The scheme is copied first because special_backslash() reads it. On END the copied parts stay as
// they are, so an empty reference yields the base without its fragment.
std::optional<std::string> Parser::relative_state(int c) {
  url_.scheme = base_->scheme;
  if (c == '/' || special_backslash(c)) {
    state_ = State::relative_slash;
    return std::nullopt;
  }
  url_.username = base_->username;
  url_.password = base_->password;
  url_.host = base_->host;
  url_.port = base_->port;
  url_.path = base_->path;
  url_.query = base_->query;
  if (c == '?') {
    url_.query = "";
    state_ = State::query;
  } else if (c == '#') {
    url_.fragment = "";
    state_ = State::fragment;
  } else if (c != END) {
    // A new path drops the base query and the last base segment: "c" against "/a/b?q" leaves "/a",
    // to which the path state adds "c".
    url_.query.reset();
    shorten_path(url_);
    state_ = State::path;
    --pointer_;
  }
  return std::nullopt;
}

// A second slash starts a new authority and takes nothing but the scheme from the base. After a
// single slash the authority is kept and the path starts out empty, so "/x" replaces the whole
// base path.
std::optional<std::string> Parser::relative_slash_state(int c) {
  if (special() && (c == '/' || c == '\\')) {
    state_ = State::special_authority_ignore_slashes;
  } else if (c == '/') {
    state_ = State::authority;
  } else {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
    state_ = State::path;
    --pointer_;
  }
  return std::nullopt;
}

std::optional<std::string> Parser::special_authority_slashes_state(int c) {
  if (c == '/' && remaining().starts_with('/')) {
    state_ = State::special_authority_ignore_slashes;
    ++pointer_;
  } else {
    state_ = State::special_authority_ignore_slashes;
    --pointer_;
  }
  return std::nullopt;
}

// Skips any number of slashes and backslashes, then gives the first other byte to the authority
// state.
std::optional<std::string> Parser::special_authority_ignore_slashes_state(int c) {
  if (c != '/' && c != '\\') {
    state_ = State::authority;
    --pointer_;
  }
  return std::nullopt;
}

// Collects text until it is known whether it was credentials or a host. Each '@' turns the buffer
// into credentials; the end of the authority sends what is left back to be read as host and port.
std::optional<std::string> Parser::authority_state(int c) {
  if (c == '@') {
    // A further '@' shows that the earlier one was part of the credentials, so it is put back in
    // encoded form: "a@b@c" gives the username "a%40b" and the host "c". The userinfo set does not
    // hold '%', so the escape is not encoded twice.
    if (at_sign_seen_) buffer_.insert(0, "%40");
    at_sign_seen_ = true;
    for (unsigned char code_unit : buffer_) {
      // Only the first ':' separates the two fields; in "u:p:q" the second one goes into the
      // password as "%3A".
      if (code_unit == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      append_percent_encoded(password_token_seen_ ? url_.password : url_.username, code_unit, EncodeSet::userinfo);
    }
    buffer_.clear();
  } else if (c == END || c == '/' || c == '?' || c == '#' || special_backslash(c)) {
    if (at_sign_seen_ && buffer_.empty()) return "credentials without a host";
    // Go back and read the buffered text again as the host.
    pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
    buffer_.clear();
    state_ = State::host;
  } else {
    buffer_.push_back(static_cast<char>(c));
  }
  return std::nullopt;
}

// Ends the host at a ':' outside brackets or at the end of the authority. The buffer still holds
// the raw text; parse_host() gets it as an opaque host when the scheme is not special.
std::optional<std::string> Parser::host_state(int c) {
  if (c == ':' && !inside_brackets_) {
    if (buffer_.empty()) return "missing host";
    auto host = parse_host(buffer_, !special());
    if (!host) return host.error();
    url_.host = std::move(*host);
    buffer_.clear();
    state_ = State::port;
  } else if (c == END || c == '/' || c == '?' || c == '#' || special_backslash(c)) {
    // The path start state has to see the delimiter itself, so the step back comes before anything
    // else.
    --pointer_;
    if (special() && buffer_.empty()) return "missing host";
    auto host = parse_host(buffer_, !special());
    if (!host) return host.error();
    url_.host = std::move(*host);
    buffer_.clear();
    state_ = State::path_start;
  } else {
    if (c == '[') inside_brackets_ = true;
    if (c == ']') inside_brackets_ = false;
    buffer_.push_back(static_cast<char>(c));
  }
  return std::nullopt;
}

// Digits are gathered first and converted at the end of the authority. A colon with no digits
// after it leaves the port unset.
std::optional<std::string> Parser::port_state(int c) {
  if (c != END && is_ascii_digit(c)) {
    buffer_.push_back(static_cast<char>(c));
  } else if (c == END || c == '/' || c == '?' || c == '#' || special_backslash(c)) {
    if (!buffer_.empty()) {
      unsigned long port = 0;
      for (unsigned char digit : buffer_) {
        port = port * 10 + (digit - '0');
        // Tested after each digit, so a long run of digits cannot overflow port. Leading zeros do
        // no harm: "00080" is 80.
        if (port > 65535) return "port out of range";
      }
      const auto value = static_cast<std::uint16_t>(port);
      if (default_port(url_.scheme) == value) {
        url_.port.reset();
      } else {
        url_.port = value;
      }
      buffer_.clear();
    }
    state_ = State::path_start;
    --pointer_;
  } else {
    return "invalid port";
  }
  return std::nullopt;
}

std::optional<std::string> Parser::file_state(int c) {
  url_.scheme = "file";
  url_.host = "";
  if (c == '/' || c == '\\') {
    state_ = State::file_slash;
  } else if (base_ != nullptr && base_->scheme == "file") {
    url_.host = base_->host;
    url_.path = base_->path;
    url_.query = base_->query;
    if (c == '?') {
      url_.query = "";
      state_ = State::query;
    } else if (c == '#') {
      url_.fragment = "";
      state_ = State::fragment;
    } else if (c != END) {
      url_.query.reset();
      // A reference that brings its own drive letter replaces the whole base path; any other drops
      // just the last segment.
      if (!starts_with_windows_drive_letter(from_pointer())) {
        shorten_path(url_);
      } else {
        url_.path.clear();
      }
      state_ = State::path;
      --pointer_;
    }
  } else {
    state_ = State::path;
    --pointer_;
  }
  return std::nullopt;
}

std::optional<std::string> Parser::file_slash_state(int c) {
  if (c == '/' || c == '\\') {
    state_ = State::file_host;
  } else {
    if (base_ != nullptr && base_->scheme == "file") {
      url_.host = base_->host;
      if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path.empty() &&
          is_normalized_windows_drive_letter(base_->path[0])) {
        url_.path.push_back(base_->path[0]);
      }
    }
    state_ = State::path;
    --pointer_;
  }
  return std::nullopt;
}

std::optional<std::string> Parser::file_host_state(int c) {
  if (c == END || c == '/' || c == '\\' || c == '?' || c == '#') {
    // Whatever follows, the next state must read this delimiter again.
    --pointer_;
    if (is_windows_drive_letter(buffer_)) {
      // "file://C:/" is a path with a drive letter, not a host; the path state takes the buffer.
      state_ = State::path;
    } else if (buffer_.empty()) {
      url_.host = "";
      state_ = State::path_start;
    } else {
      auto host = parse_host(buffer_, !special());
      if (!host) return host.error();
      if (*host == "localhost") host->clear();
      url_.host = std::move(*host);
      buffer_.clear();
      state_ = State::path_start;
    }
  } else {
    buffer_.push_back(static_cast<char>(c));
  }
  return std::nullopt;
}

std::optional<std::string> Parser::path_start_state(int c) {
  if (special()) {
    state_ = State::path;
    if (c != '/' && c != '\\') --pointer_;
  } else if (c == '?') {
    url_.query = "";
    state_ = State::query;
  } else if (c == '#') {
    url_.fragment = "";
    state_ = State::fragment;
  } else if (c != END) {
    state_ = State::path;
    // A leading slash is consumed here, since the path state would otherwise take it as the end of
    // an empty first segment.
    if (c != '/') --pointer_;
  }
  return std::nullopt;
}

// Builds one segment in buffer_, already encoded, and stores it at a slash, '?', '#' or END.
// Segments are kept without their slashes, which pathname() adds again.
std::optional<std::string> Parser::path_state(int c) {
  if (c == END || c == '/' || special_backslash(c) || c == '?' || c == '#') {
    const bool slash = c == '/' || special_backslash(c);
    if (is_double_dot_segment(buffer_)) {
      shorten_path(url_);
      // With no slash after the dots, an empty segment keeps the trailing slash: "/a/b/.." gives
      // "/a/". When a slash follows, the next segment takes that place.
      if (!slash) url_.path.emplace_back();
    } else if (is_single_dot_segment(buffer_)) {
      if (!slash) url_.path.emplace_back();
    } else {
      // Turns "C|" into "C:" for the first segment of a file path, the form that shorten_path()
      // recognizes. The '|' is still there to be found because the path set does not encode it.
      if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
      url_.path.push_back(std::move(buffer_));
    }
    buffer_.clear();
    if (c == '?') {
      url_.query = "";
      state_ = State::query;
    } else if (c == '#') {
      url_.fragment = "";
      state_ = State::fragment;
    }
  } else {
    append_percent_encoded(buffer_, static_cast<unsigned char>(c), EncodeSet::path);
  }
  return std::nullopt;
}

std::optional<std::string> Parser::opaque_path_state(int c) {
  std::string& path = url_.path[0];
  if (c == '?') {
    url_.query = "";
    state_ = State::query;
  } else if (c == '#') {
    url_.fragment = "";
    state_ = State::fragment;
  } else if (c == ' ') {
    // A space right before the query or fragment is encoded so that it survives serialization.
    const auto rest = remaining();
    // Only the space next to the delimiter is encoded: of the two in "a:b  ?q", the first stays a
    // space and the second becomes "%20". The end of input needs no test, since clean_input() has
    // removed trailing spaces.
    if (rest.starts_with('?') || rest.starts_with('#')) {
      path += "%20";
    } else {
      path.push_back(' ');
    }
  } else if (c != END) {
    append_percent_encoded(path, static_cast<unsigned char>(c), EncodeSet::c0_control);
  }
  return std::nullopt;
}

// Each transition into this state sets the query to "" first, so it can be dereferenced here, and
// a bare '?' gives an empty query rather than none. The bytes are encoded together once the query
// ends.
std::optional<std::string> Parser::query_state(int c) {
  if (c == '#' || c == END) {
    const auto set = special() ? EncodeSet::special_query : EncodeSet::query;
    for (unsigned char byte : buffer_) append_percent_encoded(*url_.query, byte, set);
    buffer_.clear();
    if (c == '#') {
      url_.fragment = "";
      state_ = State::fragment;
    }
  } else {
    buffer_.push_back(static_cast<char>(c));
  }
  return std::nullopt;
}

// Nothing leaves this state, so a further '#' is ordinary text. As with the query, whoever
// switches to it must have set the fragment.
std::optional<std::string> Parser::fragment_state(int c) {
  if (c != END) append_percent_encoded(*url_.fragment, static_cast<unsigned char>(c), EncodeSet::fragment);
  return std::nullopt;
}

// Leading and trailing C0 controls and spaces go, and so does every tab and newline.
std::string clean_input(std::string_view raw) {
  std::size_t begin = 0, end = raw.size();
  while (begin < end && is_c0_control_or_space(raw[begin])) ++begin;
  while (end > begin && is_c0_control_or_space(raw[end - 1])) --end;
  std::string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    if (raw[i] != '\t' && raw[i] != '\n' && raw[i] != '\r') out.push_back(raw[i]);
  }
  // The parser copies host and path bytes on the assumption of well-formed UTF-8, so repair comes
  // before parsing.
  return to_valid_utf8(out);
}

}  // namespace

bool Url::is_special() const { return is_special_scheme(scheme); }

// An opaque path is returned as it stands, without a leading slash. Otherwise each segment gets
// one in front: "a" and "" give "/a/", and no segments give "".
std::string Url::pathname() const {
  if (has_opaque_path) return path.empty() ? std::string() : path[0];
  std::string out;
  for (const auto& segment : path) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

// Presence and content differ: an empty query or fragment still writes its '?' or '#', and an
// empty host its "//", while an unset one writes nothing.
std::string Url::href(bool exclude_fragment) const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      // The colon depends on the password alone, so a lone username gives "u@" and a lone password
      // ":p@".
      if (!password.empty()) out += ":" + password;
      out.push_back('@');
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  }
  // "/." keeps a path that starts with an empty segment from reading as a host.
  if (!host && !has_opaque_path && path.size() > 1 && path[0].empty()) out += "/.";
  out += pathname();
  if (query) out += "?" + *query;
  if (!exclude_fragment && fragment) out += "#" + *fragment;
  return out;
}

Result<Url> parse_url(std::string_view input, const Url* base) { return Parser(clean_input(input), base).run(); }

Origin origin_of(const Url& url) {
  if (url.scheme == "blob") {
    // The origin of the URL inside, for web addresses only.
    auto inner = parse_url(url.pathname());
    // The inner scheme is http or https, so the call goes just one level deeper.
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return origin_of(*inner);
    return Origin{};
  }
  if (url.scheme == "ftp" || url.scheme == "http" || url.scheme == "https" || url.scheme == "ws" ||
      url.scheme == "wss") {
    // The port is already unset when it is the default one, so origins can be compared field by
    // field.
    return Origin{.opaque = false, .scheme = url.scheme, .host = url.host.value_or(""), .port = url.port};
  }
  return Origin{};
}

std::string serialize_origin(const Origin& origin) {
  if (origin.opaque) return "null";
  std::string out = origin.scheme + "://" + origin.host;
  if (origin.port) out += ":" + std::to_string(*origin.port);
  return out;
}

// An opaque origin equals nothing, not even itself, so this is not a plain equality test and must
// not serve as one for container keys.
bool same_origin(const Origin& a, const Origin& b) {
  if (a.opaque || b.opaque) return false;
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace obrin::url
