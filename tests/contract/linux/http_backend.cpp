// On Linux the client takes the run's authority as its own list of authorities.
#include "contract/http_backend.h"

#include "support/loopback_servers.h"

namespace obrin::http::test {

Options trusting_test_authority() { return Options{.ca_bundle = obrin::test::loopback_servers().authority_file}; }

}  // namespace obrin::http::test
