// What a backend knows of a request that something in a window's page makes of the host (a new
// window, a top-level navigation, a password dialog, printing), as plain facts for the rules
// above the backends to judge. A backend that cannot tell a fact leaves it at its default, the
// answer that grants the least.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace obrin {

using SteadyTime = std::chrono::steady_clock::time_point;

// The user's latest real input (a mouse button or a key pressed in the window), as the backend
// counts them; a page cannot make one.
struct UserInput {
  std::uint64_t serial = 0;  // 1, 2, ... for each input; 0: none seen, or the backend cannot count
  SteadyTime at{};
  // It reached the top document itself, not a frame inside it.
  bool in_top_document = false;
  // The origin of the document it reached (ASCII serialization), or "" when unknown.
  std::string document_origin;
};

// The top document said, while the user's action was still fresh, that it will open this
// address (without its fragment) in the browser once its own work is done.
struct OpenIntent {
  std::string address;
  std::uint64_t input_serial = 0;  // the input that started it
  SteadyTime at{};
};

struct PageRequest {
  std::string address;
  // The engine says a user's action started the request.
  bool user_gesture = false;
  UserInput latest_input;
  std::optional<OpenIntent> open_intent;
  // The committed address of the window's top document when the request came.
  std::string top_document;
  // For a navigation: whether a document of another origin than the address's started it, where
  // the engine tells (what it sends the server as the request's site, which no page can change);
  // none where it does not. The host's and the user's own loads are no document's.
  std::optional<bool> started_by_another_origin;
  SteadyTime at = std::chrono::steady_clock::now();

  PageRequest() = default;
  // A request of which the backend knows only the address.
  PageRequest(std::string address_) : address(std::move(address_)) {}  // NOLINT: implicit on purpose
  PageRequest(const char* address_) : address(address_) {}             // NOLINT
};

// The page asks to print.
struct PrintRequest {
  std::string top_document;
  // When the top document itself asked, during a user's action; none: it did not (a frame did,
  // or the ask came without the user).
  std::optional<SteadyTime> top_document_asked_at;
  SteadyTime at = std::chrono::steady_clock::now();
};

// A server asks for a user name and password (HTTP authentication).
struct AuthenticationRequest {
  std::string challenge_origin;  // the origin of the server that asks, ASCII serialization
  std::string top_document;
  bool for_proxy = false;
  // Whether the request loads the top-level document itself, where the engine tells (Windows);
  // none where it does not (Linux).
  std::optional<bool> for_top_document;
};

}  // namespace obrin
