// What the HTTP client's contract test needs of each backend (tests/contract/<system>/http_backend.cpp).
#pragma once

#include "platform/http.h"

namespace obrin::http::test {

// Options under which the client trusts the test run's own certificate authority (and
// nothing else it would not trust anyway).
Options trusting_test_authority();

}  // namespace obrin::http::test
