// On Windows the client has only the system's store, where the trust tool put the run's
// authority for the run's length.
#include "contract/http_backend.h"

namespace obrin::http::test {

Options trusting_test_authority() { return {}; }

}  // namespace obrin::http::test
