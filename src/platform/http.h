// The HTTP client the subsystems use: GET with extra headers, the status with its reason
// phrase and the whole body in memory. Certificates are always validated; the system's proxy
// settings apply. Failures come back as error texts, never as exceptions.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"

namespace obrin::http {

// A response body: one block that grows with realloc. Large blocks are moved by remapping
// pages rather than copying, so a big download is held once, never copied whole. Move-only.
class Bytes {
 public:
  Bytes() = default;
  Bytes(Bytes&& other) noexcept
      : data_(std::move(other.data_)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  Bytes& operator=(Bytes&& other) noexcept {
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    return *this;
  }

  const std::uint8_t* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<const std::uint8_t> span() const { return {data_.get(), size_}; }
  operator std::span<const std::uint8_t>() const { return span(); }

  // Appends; false when memory ran out (the content is then unchanged).
  bool append(const void* bytes, std::size_t count);

 private:
  struct Free {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<std::uint8_t, Free> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string url;
  std::vector<Header> headers;
};

struct Options {
  // PEM file of the certificate authorities to trust instead of the system's; empty for the
  // system's store. Tests point it at their own authority.
  std::string ca_bundle;
  // Connecting (name lookup, TCP and TLS) must finish within this time.
  std::chrono::milliseconds connect_limit{std::chrono::seconds(30)};
  // The transfer ends when nothing at all arrives for this long.
  std::chrono::milliseconds idle_limit{std::chrono::seconds(60)};
  // The largest body taken, in bytes; 0 for no limit. Checked against Content-Length before the
  // body comes and again while it is read.
  std::size_t max_body_bytes = 0;
};

struct Response {
  int status = 0;
  std::string reason;  // the status line's reason phrase, or the standard one (HTTP/2 has none)
  Bytes body;
};

// GET request.url, following redirects (an https request never follows one to plain http). Any
// status is a response; only transport failures (name lookup, connection, certificate, time
// and size limits) are errors.
Result<Response> get(const Request& request, const Options& options = {});

// The standard reason phrase of a status code ("Not Found"), or "" for an unknown code.
std::string standard_reason(int status);

}  // namespace obrin::http
